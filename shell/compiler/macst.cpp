// %MACRO: the macro name, the parameter list and the options, the compile state of the
// definition, the first-pass member and the header and parameter records. Also the macro
// name registries (statement-style, command-style, autocall names) and the source capture.
#include <cstring>
#include <string>

#include "host/scanner_blocks.h"
#include "shell/compiler/compile.h"
#include "shell/compiler/keywords.h"

namespace oc {
namespace {

using qov::NameRecord;
using qov::NameRingNode;
using qov::ParmNode;

// Climbs from env through its parents and takes the first options block it meets. Null means none
// was found, which the callers test for.
qov::OptionsBlock* optionsOf(qov::EnvCtx* env) {
  for (qov::EnvCtx* e = env; e; e = e->parent)
    if (e->principal && e->principal->anchors && e->principal->anchors->options_block)
      return static_cast<qov::OptionsBlock*>(e->principal->anchors->options_block);
  return nullptr;
}

// The ring head field of a kind: 'S' statement-style, 'A' autocall, any other command-style.
void** ringOf(MacroState* ms, int32_t kind) {
  return kind == 'S' ? &ms->stmt_names : kind == 'A' ? &ms->autocall_names : &ms->cmd_names;
}

// Records a new ring head in the nearest word-scanner block.
void recordRingHead(qov::EnvCtx* env, int32_t kind, void* ring) {
  for (qov::EnvCtx* e = env; e; e = e->parent) {
    auto* wsb = e->anchors ? static_cast<qov::WordScannerBlock*>(e->anchors->word_scanner) : nullptr;
    if (!wsb) continue;
    (kind == 'S' ? wsb->stmt_names : kind == 'A' ? wsb->autocall_names : wsb->cmd_names) = ring;
    return;
  }
}

bool slotMatches(const NameRecord& slot, const NameRecord* name) {
  // An empty first character marks a free slot, so a slot cleared by yjrmnm cannot match anything.
  return slot.text[0] != 0 && sameName(slot.text, slot.length, name->text, name->length);
}

// The state of one %MACRO statement: what it owns until it succeeds or fails.
class MacroStatement {
 public:
  MacroStatement(TaskCtx* task, MacroState* ms) : task_(task), ms_(ms), tok_(task) {}
  // The header is either the local buffer or a compileAlloc block, and only the block may be
  // freed; comparing the pointers tells which. Parameters still listed after an early exit go too.
  ~MacroStatement() {
    freeParms();
    if (header_ && header_ != reinterpret_cast<qov::MacroHeader*>(local_header_))
      compileFree(task_->env, header_, header_size_);
  }
  // A copy would free the same nodes and header twice.
  MacroStatement(const MacroStatement&) = delete;
  MacroStatement& operator=(const MacroStatement&) = delete;
  int32_t run(void** branch_pending, void** control_stack);

 private:
  int32_t read(int32_t mode = 3) { return yjdelne(task_, tok_.get(), nullptr, mode); }
  bool at(char c) const { return isChar(tok_.get(), c); }
  bool atEnd() const { return endsStatement(tok_.get()); }
  int32_t fails(bool with105 = true);
  int32_t ioFailure(int32_t rc);
  bool parameters();
  bool defaultValue(ParmNode** node);
  bool options();
  bool storeOption();
  void freeParms();

  TaskCtx* task_;
  MacroState* ms_;
  TokenGuard tok_;
  ParmNode* parms_ = nullptr;
  // Points at the next field of the last node, or at parms_ when the list is empty. Whoever
  // replaces the last node must redirect it, as defaultValue does.
  ParmNode** parms_tail_ = &parms_;
  int32_t positional_ = 0, keyword_ = 0;
  // Used in place as a MacroHeader, hence the alignment. It starts as zeros because run ORs style
  // bits into it and leaves unused fields alone.
  alignas(8) char local_header_[qov::kHeaderLength]{};
  qov::MacroHeader* header_ = nullptr;
  int64_t header_size_ = 0;
  qov::MemberDescription des_{};
  bool des_given_ = false;
};

void MacroStatement::freeParms() {
  for (ParmNode* p = parms_; p;) {
    ParmNode* next = p->next;
    // The size is worked out from value_length, which therefore must match the node's real
    // allocation at all times. A node without a default has 0 there.
    compileFree(task_->env, p, sizeof(ParmNode) + p->parm.value_length);
    p = next;
  }
  parms_ = nullptr;
  parms_tail_ = &parms_;
}

// The common way out for a failed statement: drops the captured source and the parameters, clears
// the options and returns -1. Pass false when a message that replaces the closing note has already
// been given.
int32_t MacroStatement::fails(bool with105) {
  // Tested before the flags below are changed: autocall_reading picks between the two messages,
  // and not_compiled_noted keeps the note from appearing twice.
  if (with105 && !ms_->not_compiled_noted) report(0, ms_->def_refused && !ms_->autocall_reading ? 338 : 105);
  yyesxc(kErrorStatus);
  ms_->not_compiled_noted = 1;
  ++ms_->def_errors;
  ms_->def_options = 0;
  ms_->autocall_reading = 0;
  freeCapturedSource(ms_, task_->env);
  freeParms();
  // At ";" or the end of input the statement is already finished, and going on would touch the one
  // after it.
  if (!isChar(tok_.get(), ';') && !endOfInput(tok_.get())) yjdr(task_, 0);
  return -1;
}

// There is no return statement and run carries on straight after the call, so abortSequence must
// not come back.
int32_t MacroStatement::ioFailure(int32_t rc) {
  if (rc == qov::kNoMemory) ytnomem(task_);
  symtab::abortSequence(task_->env, rc);
}

// Reads "(" item, ... ")" with the token after the list current; false: the statement fails.
bool MacroStatement::parameters() {
  bool first = true, failed = false, keyword_seen = false, noted161 = false;
  for (;;) {
    read();
    Token* t = tok_.get();
    // Only an opening ")" makes an empty list, as in "()". After a comma, as in "(a,)", the ")" is
    // tested as a name instead.
    if (first && at(')')) {
      read();
      break;
    }
    first = false;
    if (endOfInput(t)) break;
    std::string name(text(t));
    int32_t v = yjvalid(name.data(), len(name));
    // The three codes with a message of their own count as errors and are followed by the general
    // 84; other bad names get just the 84.
    if (v != 0 || !isName(t)) {
      if (v == -1) report(kErrorStatus, 13, len(name), name.data());
      else if (v == -2) report(kErrorStatus, 104);
      else if (v == -3) report(kErrorStatus, 11, len(name), name.data());
      if (v == -1 || v == -2 || v == -3) ++ms_->def_errors;
      report(0, 84, len(name), name.data());
      return false;
    }
    NameRecord upper = upperName(name);
    // Compared in upper case, so "(x, X)" is a duplicate. The second one is still added and
    // reading goes on, which lets later mistakes be reported; the statement fails at the end
    // through failed.
    for (ParmNode* p = parms_; p; p = p->next)
      if (p->parm.name_length == upper.length && std::memcmp(p->parm.name, upper.text, upper.length) == 0) {
        report(kErrorStatus, 323, static_cast<int32_t>(p->parm.name_length), p->parm.name);
        ++ms_->def_errors;
        failed = true;
        break;
      }
    auto* node = static_cast<ParmNode*>(compileAlloc(task_, sizeof(ParmNode)));
    // Line numbers are kept relative to the start of the definition.
    node->first_line = node->last_line = t->last_line - ms_->def_base_line;
    node->parm.opcode = qov::MI_PARM;
    node->parm.name_length = upper.length;
    std::memcpy(node->parm.name, upper.text, upper.length);
    *parms_tail_ = node;
    // The node is linked before anything more is read, so freeParms will find it whichever way the
    // statement ends.
    parms_tail_ = &node->next;
    read();
    // The token after the name decides the kind: "," or ")" makes it positional, "=" makes it a
    // keyword parameter, and anything else fails the statement.
    if (at(',') || at(')')) {
      node->parm.positional = 1;
      ++positional_;
      // Reported once per list: in "(a=1, b, c)" b raises 161 and c does not. The list is still
      // read to its end and does not return false for this; the mistake is carried in def_errors.
      if (keyword_seen && !noted161) {
        report(kErrorStatus, 161);
        noted161 = true;
        ms_->not_compiled_noted = 1;
        ms_->autocall_reading = 0;
        ++ms_->def_errors;
      }
      if (at(')')) {
        read();
        break;
      }
      continue;
    }
    if (at('=')) {
      keyword_seen = true;
      ++keyword_;
      // node may be replaced by a larger one during this call, so pointers taken to it earlier are
      // stale afterwards.
      bool ended = !defaultValue(&node);
      // defaultValue leaves its terminator current. A ")" is stepped over so the caller sees the
      // token after the list; a "," goes round to the next name.
      if (ended || at(')')) {
        if (at(')')) read();
        break;
      }
      continue;
    }
    report(kErrorStatus, 25, static_cast<int32_t>(t->length), t->text);
    return false;
  }
  return !failed;
}

// Reads a keyword parameter's default value up to "," or ")" at depth 0 and reallocates
// the node with it. false: the list ended (end of input).
bool MacroStatement::defaultValue(ParmNode** node_ref) {
  ParmNode* node = *node_ref;
  TextGuard value(symtab::envPool(task_->env));
  qov::ScannerState* st = task_->state;
  auto readValue = [&] {
    // macro_byte is raised for this one read only and put back at once, so the other reads keep
    // their setting.
    uint8_t saved = st->macro_byte;
    st->macro_byte = 1;
    int32_t k = yjdelta(task_, tok_.get(), nullptr, 1);
    st->macro_byte = saved;
    return k;
  };
  Token* t = tok_.get();
  readValue();
  int depth = 0;
  bool first = true, more = true;
  // Commas and parentheses inside nested parentheses belong to the value. In "a=(1,2),b" the first
  // "(" sets depth to 1, so the inner comma is kept; ")" returns depth to 0 and the next comma
  // ends the value as "(1,2)". A terminator as the very first token gives an empty default.
  for (;; first = false) {
    if (endOfInput(t)) {
      more = false;
      break;
    }
    if (first) {
      if (at('(')) depth = 1;
      else if (at(')') || at(',')) break;
      value.append(task_, text(t));
    } else {
      if (depth == 0 && (at(',') || at(')'))) break;
      if (at('(')) ++depth;
      else if (at(')')) --depth;
      value.appendToken(task_, t, true);
    }
    // Moves with each token, so a value spread over several lines records the last of them.
    node->last_line = t->last_line - ms_->def_base_line;
    readValue();
  }
  std::string v(value.view());
  // A default value that refers to its own parameter outside single quotes is emptied.
  if (!(ms_->compile_flags & 1)) {
    // The upper-case copy has the same length, so positions agree with v, and the parameter name
    // is already in upper case.
    std::string upper = v;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::string_view name(node->parm.name, node->parm.name_length);
    bool quoted = false;
    for (size_t i = 0; i < upper.size(); ++i) {
      // A doubled single quote flips the state twice and so changes nothing. Double quotes are
      // ignored here, so a reference inside them counts.
      if (upper[i] == '\'') quoted = !quoted;
      if (quoted || upper[i] != '&' || upper.compare(i + 1, name.size(), name) != 0) continue;
      size_t after = i + 1 + name.size();
      unsigned char c = after < upper.size() ? static_cast<unsigned char>(upper[after]) : 0;
      bool continues = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      // The name must end where the match ends. For a parameter A, "&A", "&a." and "&A-1" are
      // self-references, but "&AB" is not, since B continues the name.
      if (after >= upper.size() || c == '.' || !continues) {
        report(kWarningStatus, 347, len(v), v.data(), static_cast<int32_t>(name.size()), name.data());
        v.clear();
        break;
      }
    }
  }
  if (!v.empty()) {
    // The value lies directly behind the fixed part of the node, so a non-empty one needs a larger
    // block. The copy brings the name, line numbers and link along.
    auto* grown = static_cast<ParmNode*>(compileAlloc(task_, sizeof(ParmNode) + len(v)));
    std::memcpy(grown, node, sizeof(ParmNode));
    std::memcpy(grown->parm.value, v.data(), v.size());
    // Relink: the node is the list's last.
    ParmNode** p = &parms_;
    while (*p != node) p = &(*p)->next;
    *p = grown;
    // The tail pointer still led into the old node, which is freed next; the following parameter
    // would be linked into freed memory without this.
    parms_tail_ = &grown->next;
    compileFree(task_->env, node, sizeof(ParmNode));
    node = grown;
    *node_ref = grown;
  }
  // Set last, on whichever node is live now, because freeParms computes the block size from it.
  node->parm.value_length = len(v);
  return more;
}

// STORE: the definition goes to QOVMACR of the stored libref, opened for update (a stored
// catalog open under another libref, or for reading, is closed first unless a macro
// running from it still reads it).
bool MacroStatement::storeOption() {
  qov::OptionsBlock* ob = optionsOf(task_->env);
  if (!ob || !ob->stored_search) {
    report(kErrorStatus, 193);
    return false;
  }
  char libref[8];
  // Librefs are 8 characters, upper case and blank-padded, so they can be compared with memcmp:
  // "mylib" becomes "MYLIB" and three blanks. Longer text is cut at 8.
  std::memset(libref, ' ', 8);
  const char* text = ob->stored_libref_text ? ob->stored_libref_text : "";
  for (int i = 0; i < 8 && text[i]; ++i)
    libref[i] = static_cast<char>(text[i] >= 'a' && text[i] <= 'z' ? text[i] - 32 : text[i]);
  if (std::memcmp(libref, "        ", 8) == 0) {
    report(kErrorStatus, 202);
    return false;
  }
  if (std::memcmp(libref, "WORK    ", 8) == 0) {
    report(kErrorStatus, 199);
    return false;
  }
  // An open catalog can stay only if it has the same libref and is open for update; the two flags
  // also choose between messages 351 and 354.
  bool other = ms_->stored_catalog && std::memcmp(ms_->stored_libref, libref, 8) != 0;
  bool reading = ms_->stored_catalog && !other && ms_->stored_catalog_mode == qov::kCatalogRead;
  if (other || reading) {
    bool busy = false;
    if (qov::ExecFrame* f = ms_->frame_ring) {
      // The frames form a ring, hence the do-while that stops back at the head. It does not stop
      // at the first hit, so each macro still running from the catalog is named.
      do {
        if (f->source_catalog == ms_->stored_catalog) {
          report(kErrorStatus, other ? 351 : 354, 8, ms_->stored_libref, &f->name, 8, ms_->stored_libref);
          ++ms_->def_errors;
          busy = true;
        }
        f = f->next;
      } while (f && f != ms_->frame_ring);
    }
    if (busy) return false;
    yjcatcl(ms_->stored_catalog);
    // The handle, mode and libref are reset together, because the open below runs only when the
    // handle is null.
    ms_->stored_catalog = nullptr;
    ms_->stored_catalog_mode = 0;
    std::memset(ms_->stored_libref, ' ', 8);
  }
  if (!ms_->stored_catalog) {
    if (int32_t rc = yjcatop(task_->env, libref, &ms_->macro_catalog_name, qov::kCatalogUpdate, &ms_->stored_catalog);
        rc < 0) {
      ms_->stored_catalog = nullptr;
      report(kErrorStatus, 194, 8, libref);
      yprrlog(0, rc);
      return false;
    }
    ms_->stored_catalog_mode = qov::kCatalogUpdate;
    std::memcpy(ms_->stored_libref, libref, 8);
  }
  // Set only once the catalog is ready; run uses it to choose the stored catalog over the session
  // one.
  ms_->store_mode = 1;
  return true;
}

// The options after "/", up to the statement's end. false: the statement fails.
bool MacroStatement::options() {
  qov::MacroHeader& h = *header_;
  bool mindelim = false;
  // Each branch must leave the last token of its option current, since the loop itself reads the
  // next one. Options that take a value therefore read "=" and the value but nothing further.
  for (read(); !atEnd(); read()) {
    std::string_view w = text(tok_.get());
    if (sameWord(w, "STMT")) {
      h.style |= qov::kStyleStmt;
    } else if (sameWord(w, "CMD")) {
      h.style |= qov::kStyleCmd;
    } else if (sameWord(w, "SRC") || sameWord(w, "SOURCE")) {
      qov::OptionsBlock* ob = optionsOf(task_->env);
      // SOURCE is refused when yjexec gives a nonzero result, and also without a stored-macro
      // search. STORE may come later in the list, so run tests that pairing afterwards.
      if (yjexec(task_) != 0) {
        report(kErrorStatus, 307);
        return false;
      }
      if (!ob || !ob->stored_search) {
        report(kErrorStatus, 284);
        return false;
      }
      h.options |= qov::kOptSource;
    } else if (sameWord(w, "SECURE")) {
      // Each of the pair looks for the other's bit, so the conflict is found in either order.
      if (h.options & qov::kOptNoSecure) {
        report(kErrorStatus, 314);
        return false;
      }
      // With this flag set the option is accepted without a message and has no effect.
      if (!(ms_->compile_flags & 2)) h.options |= qov::kOptSecure;
    } else if (sameWord(w, "NOSECURE")) {
      if (h.options & qov::kOptSecure) {
        report(kErrorStatus, 314);
        return false;
      }
      h.options |= qov::kOptNoSecure;
    } else if (sameWord(w, "PBUFF") || sameWord(w, "PARMBUFF")) {
      h.parmbuff = 1;
    } else if (sameWord(w, "STORE")) {
      if (!storeOption()) return false;
      h.store = 1;
    } else if (sameWord(w, "DES")) {
      read();
      if (!at('=')) {
        report(kErrorStatus, 195);
        return false;
      }
      read();
      Token* t = tok_.get();
      if (t->kind != qov::kTokString || t->length < 2) {
        report(kErrorStatus, 195);
        return false;
      }
      std::string_view s = text(t);
      char q = s.front();
      std::string body;
      // Drops the outer quotes and turns a doubled quote of the same kind into one. For 'it''s', i
      // skips from the first inner quote past the second, leaving it's. The bounds keep the
      // closing quote from being taken as half of a pair.
      for (size_t i = 1; i + 1 < s.size(); ++i) {
        body.push_back(s[i]);
        if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) ++i;
      }
      // 258 is the 256 characters allowed plus the two quotes. This is only a warning; the text is
      // cut to 256 below, which the copy into the description relies on.
      if (s.size() > 258) {
        report(kWarningStatus, 38);
      }
      if (body.size() > 256) body.resize(256);
      des_.length = static_cast<uint16_t>(body.size());
      std::memcpy(des_.text, body.data(), body.size());
      des_given_ = true;
    } else if (sameWord(w, "MINDELIMITER")) {
      if (mindelim) {
        report(kErrorStatus, 322);
        return false;
      }
      read();
      if (!at('=')) {
        report(kErrorStatus, 321);
        return false;
      }
      read();
      Token* t = tok_.get();
      // Three characters are the two quotes and the one delimiter between them, so text[1] is the
      // delimiter.
      if (t->kind != qov::kTokString || t->length != 3) {
        report(kErrorStatus, 321);
        return false;
      }
      h.mindelimiter = t->text[1];
      h.options |= qov::kOptMinDelimiter;
      mindelim = true;
    } else if (sameWord(w, "MINOPERATOR")) {
      if (h.options & qov::kOptNoMinOperator) {
        report(kErrorStatus, 335);
        return false;
      }
      h.options |= qov::kOptMinOperator;
    } else if (sameWord(w, "NOMINOPERATOR")) {
      if (h.options & qov::kOptMinOperator) {
        report(kErrorStatus, 335);
        return false;
      }
      h.options |= qov::kOptNoMinOperator;
    } else {
      report(kErrorStatus, 192, static_cast<int32_t>(w.size()), w.data());
      return false;
    }
    ms_->def_options = h.options;
  }
  return true;
}

// Works in a fixed order: capture the source line, refuse if a definition is still open, reset the
// compile state, check the name, build the header, read parameters and options, update the name
// registries, then open the member and write the records. Everything that can refuse the statement
// comes before the member exists. Returns 0, or -1 through fails.
int32_t MacroStatement::run(void** branch_pending, void** control_stack) {
  qov::EnvCtx* env = task_->env;
  Token* t = tok_.get();
  if (!ms_->def_member && ms_->def_active <= 0) dropAbandonedDefinition(ms_, env);
  // The SOURCE capture starts at the %MACRO word's line; the host then hands each further
  // line to yjmacsrc. Without SOURCE it is freed once the options are read.
  const char* line = nullptr;
  int32_t line_length = 0;
  // Done before the first read, which might move on to another line. An existing capture is not
  // replaced.
  if (!ms_->source_head && yjexec(task_) == 0 && yhscurl(task_, &line, &line_length) == 0) {
    // 24 bytes are added for the block's head, the same figure as in yjmacsrc and
    // freeCapturedSource; all three must agree.
    auto* b = static_cast<qov::SourceBlock*>(compileAlloc(task_, int64_t{line_length} + 24));
    b->length = line_length;
    std::memcpy(b->text, line, static_cast<size_t>(line_length));
    ms_->source_head = ms_->source_tail = b;
  }
  read();
  ms_->not_compiled_noted = 0;
  std::string name(text(t));
  // The autocall notes name the member the definition is read from.
  std::string_view source = ms_->autocall_pending ? run::autocallSourceText(ms_) : std::string_view();
  if (ms_->autocall_reading && !ms_->secure_running) {
    qov::OptionsBlock* ob = optionsOf(env);
    if (ob && ob->trace_notes) {
      yhqrel(task_, -1, 0);
      // The ring's head leads to the last frame through prev; without a frame or a display name
      // the shorter note is used.
      qov::ExecFrame* f = ms_->frame_ring ? ms_->frame_ring->prev : nullptr;
      if (f && f->display_name)
        report(0, 324, len(f->display_name), f->display_name, len(name), name.data(), len(source), source.data());
      else
        report(0, 325, len(name), name.data(), len(source), source.data());
    }
    if (ms_->autocall_notes) {
      yhqrel(task_, -1, 0);
      report(0, 364, len(name), name.data(), len(source), source.data());
    }
  }
  // Has to come before the reset below, which would free the tables of the definition still open.
  if (ms_->def_member) {
    if (ms_->def_refused && !ms_->autocall_reading) report(kErrorStatus, 338);
    else report(kErrorStatus, 203, len(name), name.data());
    return fails(false);
  }
  // Compile state.
  ms_->def_errors = 0;
  ms_->emit_mode = 1;
  freeCompileTables(ms_, env);
  *branch_pending = compileAlloc(task_, 8 + qov::kBranchPendingStart * 16);
  // The capacity must be the figure used in the allocation, because freeCompileTables computes the
  // block size from it.
  head(*branch_pending)->capacity = qov::kBranchPendingStart;
  *control_stack = compileAlloc(task_, 8 + qov::kControlStackStart * 40);
  head(*control_stack)->capacity = qov::kControlStackStart;
  if (!ms_->session_catalog) {
    int32_t rc = yjcatop(env, "WORK    ", &ms_->macro_catalog_name, qov::kCatalogUpdate, &ms_->session_catalog);
    if (rc < 0) {
      report(kErrorStatus, 22);
      yprrlog(0, rc);
      return fails();
    }
  }
  ms_->loop_id_counter = 0;
  ++ms_->def_active;
  ms_->computed_goto = 0;
  NameRecord upper = upperName(name);
  // Set before the name is checked, so def_name is filled in even when the statement goes on to
  // fail.
  ms_->def_name = upper;
  // A running macro cannot be redefined.
  if (qov::ExecFrame* head = ms_->frame_ring) {
    qov::ExecFrame* f = head;
    do {
      // Goes round the whole ring, so a macro further up the call chain is protected as well as
      // the innermost one.
      if (sameName(f->name.text, f->name.length, upper.text, upper.length)) {
        report(kErrorStatus, 341, static_cast<int32_t>(f->name.length), f->name.text);
        return fails();
      }
      f = f->next;
    } while (f && f != head);
  }
  if (!isName(t) || t->length > 32) {
    report(kErrorStatus, 18, static_cast<int32_t>(t->length), t->text ? t->text : "");
    return fails();
  }
  if (keywordCode(name) >= 0) {
    report(kErrorStatus, 187, len(name), name.data());
    return fails();
  }
  // The header; the autocall source text follows it when one is pending (hook: autocall).
  header_ = reinterpret_cast<qov::MacroHeader*>(local_header_);
  header_size_ = qov::kHeaderLength;
  // With autocall source text the header grows past its fixed size and moves from the local buffer
  // to an allocated block. The style bits are ORed in later, so the block must start as zeros like
  // the local one.
  if (!source.empty()) {  // the member's source text follows at byte 144
    header_size_ = qov::kHeaderLength + static_cast<int64_t>(source.size());
    header_ = static_cast<qov::MacroHeader*>(compileAlloc(task_, header_size_));
    std::memcpy(reinterpret_cast<char*>(header_) + qov::kHeaderSourceAt, source.data(), source.size());
  }
  qov::MacroHeader& h = *header_;
  h.opcode = qov::MI_HEADER;
  h.name_length = upper.length;
  std::memcpy(h.name, upper.text, upper.length);
  h.mindelimiter = ms_->min_delimiter;
  h.exec_param = ms_->exec_param;
  if (ms_->def_refused && !ms_->autocall_reading) {
    report(kErrorStatus, 338);
    return fails(false);
  }
  ms_->def_options = 0;
  ms_->label_seen = ms_->goto_used = 0;
  // Only the count is reset; the table stays allocated for use by this definition.
  if (ms_->def_label_table) head(ms_->def_label_table)->count = 0;
  h.options = qov::kOptInMemory | qov::kOptLineRecords;
  read();
  if (at('(')) {
    if (!parameters()) return fails();
  } else {
    // Keeps "%macro a;" apart from "%macro a();", which both have no parameters.
    h.style |= qov::kStyleNoParmList;
  }
  if (at('/') && !options()) return fails();
  h.positional = positional_;
  h.keyword = keyword_;
  // Registries.
  if (h.style & qov::kStyleStmt) yjaddnm(env, 'S', nullptr, &upper);
  else {
    qov::CountedText c{upper.length, upper.text};
    yjrmnm(task_, &c, 'S');
  }
  if (h.style & qov::kStyleCmd) yjaddnm(env, 'C', nullptr, &upper);
  else {
    qov::CountedText c{upper.length, upper.text};
    yjrmnm(task_, &c, 'C');
  }
  // Tested here rather than while reading the options, because SOURCE and STORE may come in either
  // order.
  if ((h.options & qov::kOptSource) && !h.store) {
    report(kErrorStatus, 308);
    return fails();
  }
  if (h.options & qov::kOptSecure) {
    if (yjeaml(env) != 0) return fails();
    // This bit also keeps the member in memory below, and tells readCompiledMacro to decipher the
    // records.
    h.options |= qov::kOptEnciphered;
  }
  // The capture was started before the options were known; this is the first point where it can be
  // dropped.
  if (!(h.options & qov::kOptSource)) freeCapturedSource(ms_, env);
  ms_->def_options = h.options;
  // The option loop also stops at the end of input, so the ";" still has to be tested for.
  if (!isChar(t, ';')) {
    report(kErrorStatus, 19);
    return fails();
  }
  // No-replace: an existing session macro of this name stays.
  qov::MemberDescriptor md{};
  md.catalog = ms_->store_mode ? ms_->stored_catalog : ms_->session_catalog;
  md.name = upper;
  // A stored macro is first written under a fixed member name instead of its own, padded with
  // blanks to 32.
  if (h.store) {
    std::memset(&md.name, 0, sizeof md.name);
    md.name.length = 8;
    std::memset(md.name.text, ' ', 32);
    std::memcpy(md.name.text, qov::kStoredFirstPass, 8);
  }
  std::memcpy(md.type, qov::kMacroType, 8);
  if (ms_->no_replace && !h.store) {
    int32_t rc = ylmfind(&md);
    if (rc >= 0) {
      report(kErrorStatus, 337, static_cast<int32_t>(upper.length), upper.text);
      return fails();
    }
    // The mask drops bits 22 to 30 from both codes before comparing. Only "not found" lets the
    // definition go on; any other negative code is a catalog failure.
    if ((rc & 0x803fffff) != (qov::kMemberNotFound & 0x803fffff)) {
      ++ms_->def_errors;
      ioFailure(rc);
    }
  }
  // The first-pass member.
  ms_->write_catalog = md.catalog;
  md.value256 = 2048;
  md.open_mode = qov::kOpenCreate;
  if (h.options & qov::kOptEnciphered) md.tail[0] |= qov::kMemberMemoryOnly;  // never in the clear on disk
  md.description_length = des_.length;
  std::memcpy(md.description, des_.text, des_.length);
  if (ms_->autocall_reading && ms_->note_source && !source.empty()) {
    // "source;DES", at most 256 characters.
    size_t sl = std::min<size_t>(source.size(), 256);
    std::memcpy(md.description, source.data(), sl);
    size_t total = sl;
    if (des_given_ && sl < 256) {
      // One place is kept for the ";". A source text of 250 leaves 5 for the description: 250 + 1
      // + 5 = 256. A source of 256 leaves no room and the description is dropped.
      size_t dl = std::min<size_t>(des_.length, 255 - sl);
      md.description[total++] = ';';
      std::memcpy(md.description + total, des_.text, dl);
      total += dl;
    }
    md.description_length = static_cast<uint16_t>(total);
  }
  void* member = nullptr;
  int32_t rc = ylmopen(&md, &member, nullptr);
  ms_->write_catalog = nullptr;
  if (rc < 0) ioFailure(rc);
  // From here the definition counts as open, and another %MACRO statement reaching run is refused.
  ms_->def_member = member;
  // Header and parameter records.
  h.compile_date = static_cast<int64_t>(ztoday());
  std::memcpy(h.release_stamp, ms_->release_stamp, 8);
  ms_->instr_number = -1;
  // The header goes first and the parameters follow in list order, since the reader expects
  // MI_HEADER as record 0.
  yjinst(task_, header_, static_cast<int32_t>(header_size_));
  for (ParmNode* p = parms_; p; p = p->next) {
    yjemtlno(env, p->first_line, p->last_line, 0);
    // 48 is the fixed part of the record and not the size of the node, which also holds the link
    // and line numbers. checkShape demands exactly this sum.
    yjinst(task_, &p->parm, p->parm.value_length + 48);
  }
  freeParms();
  return 0;
}

}  // namespace

// Frees the whole chain, and clears head and tail together because yjmacsrc tests the head and
// then writes through the tail.
void freeCapturedSource(MacroState* ms, qov::EnvCtx* env) {
  for (auto* b = static_cast<qov::SourceBlock*>(ms->source_head); b;) {
    auto* next = b->next;
    compileFree(env, b, b->length + 24);
    b = next;
  }
  ms->source_head = ms->source_tail = nullptr;
}

// Each table is an 8-byte head followed by capacity entries, 16 bytes each for pending branches
// and 40 for the control stack: a capacity of 10 means 168 and 408 bytes. Either may be null.
void freeCompileTables(MacroState* ms, qov::EnvCtx* env) {
  if (ms->branch_pending) compileFree(env, ms->branch_pending, 8 + head(ms->branch_pending)->capacity * 16);
  if (ms->control_stack) compileFree(env, ms->control_stack, 8 + head(ms->control_stack)->capacity * 40);
  ms->branch_pending = ms->control_stack = nullptr;
}

}  // namespace oc

using namespace oc;

int32_t yjmacst(qov::TaskCtx* task, qov::Token*, void*, void** branch_pending, void** control_stack,
                int32_t run_now, const char*) {
  MacroState* ms = macroState(task);
  // Only the token after the word is read here and no member is opened; def_active goes up so that
  // the nested definition is counted.
  if (!run_now) {
    // A nested definition stays text of the enclosing one until that macro runs.
    TokenGuard t(task);
    yjdelne(task, t.get(), nullptr, 3);
    ++ms->def_active;
    ytforce(task, 1);
    return 0;
  }
  MacroStatement s(task, ms);
  return s.run(branch_pending, control_stack);
}

// Looks through five slots per node, once round the ring, and returns the slot number 0 to 4 or
// -1. node is optional and is left untouched when the name is not found.
int32_t yjnamef(qov::EnvCtx* env, int32_t kind, qov::NameRingNode** node, const qov::NameRecord* name) {
  MacroState* ms = symtab::nearestState(env);
  auto* headp = static_cast<NameRingNode*>(*ringOf(ms, kind));
  if (!headp) return -1;
  NameRingNode* n = headp;
  do {
    for (int i = 0; i < 5; ++i)
      if (slotMatches(n->slot[i], name)) {
        if (node) *node = n;
        return i;
      }
    n = n->next;
  } while (n && n != headp);
  return -1;
}

int32_t yjaddnm(qov::EnvCtx* env, int32_t kind, qov::NameRingNode** node, const qov::NameRecord* name) {
  // A name already present is not added again; its place is returned as if it had just been
  // stored.
  if (int32_t i = yjnamef(env, kind, node, name); i >= 0) return i;
  MacroState* ms = symtab::nearestState(env);
  void** ring = ringOf(ms, kind);
  auto fresh = [&] {
    auto* n = static_cast<NameRingNode*>(vmalcp_handler(symtab::envPool(env), sizeof(NameRingNode), qov::kPoolTextZeroed));
    if (!n) ytnomem(nullptr);
    std::memset(n, 0, sizeof *n);
    return n;
  };
  auto* headp = static_cast<NameRingNode*>(*ring);
  if (!headp) {
    headp = fresh();
    // A lone node links to itself, so the loops that stop on returning to the head work from the
    // first name on.
    headp->next = headp->prev = headp;
    *ring = headp;
    recordRingHead(env, kind, headp);
  }
  NameRingNode* n = headp;
  do {
    for (int i = 0; i < 5; ++i)
      if (n->slot[i].text[0] == 0) {
        n->slot[i] = *name;
        if (node) *node = n;
        return i;
      }
    n = n->next;
  } while (n != headp);
  NameRingNode* added = fresh();
  // The new node goes in just before the head, which is the end of the ring, so the head given to
  // the word-scanner block stays valid. The sixth name, for example, finds five full slots and
  // lands in slot 0 of a second node.
  added->next = headp;
  added->prev = headp->prev;
  headp->prev->next = added;
  headp->prev = added;
  added->slot[0] = *name;
  if (node) *node = added;
  return 0;
}

int32_t yjrmnm(qov::TaskCtx* task, const qov::CountedText* name, int32_t kind) {
  qov::NameRecord r = upperName(std::string_view(name->text, name->length));
  qov::NameRingNode* node = nullptr;
  int32_t i = yjnamef(task->env, kind, &node, &r);
  // Only the slot is cleared; the node stays in the ring for reuse. A name that is not registered
  // is no error, so run can call this for every macro.
  if (i >= 0 && node) std::memset(&node->slot[i], 0, sizeof node->slot[i]);
  return 0;
}

int32_t yjmacsrc(qov::TaskCtx* task, const char* text, int32_t length, int32_t continued) {
  MacroState* ms = macroState(task);
  // The first block comes from MacroStatement::run. Without it there is no tail to append to, so
  // the call is reported and the line dropped.
  if (!ms->source_head) {
    static const char kWhy[] = "Invalid call to yjmacsrc from ytscgl";
    report(kErrorStatus, 16, len(kWhy), kWhy);
    return 0;
  }
  auto* b = static_cast<qov::SourceBlock*>(compileAlloc(task, int64_t{length} + 24));
  b->continued = continued;
  b->length = length;
  std::memcpy(b->text, text, static_cast<size_t>(length));
  static_cast<qov::SourceBlock*>(ms->source_tail)->next = b;
  ms->source_tail = b;
  return 0;
}
