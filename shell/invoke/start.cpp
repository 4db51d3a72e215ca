// yjfirst (slot 10) starts the innermost frame: reads and checks the header, loads the
// image (or shares a running frame's, or reads records one by one), collects the call's
// arguments (yjargmc), pushes the local table and binds every parameter, then holds the
// first instruction after the parameters. A failed start leaves no frame behind.
#include <cstring>
#include <optional>
#include <string>

#include "frame/text.h"
#include "shell/compiler/compile.h"
#include "shell/compiler/opencode.h"
#include "shell/invoke/running.h"

namespace run {
namespace {

constexpr int32_t kLocalRecord = 8192;

void* poolAlloc(void* context, int64_t size) {
  return vmalcp_handler(static_cast<qov::MemoryPool*>(context), static_cast<uint64_t>(size > 0 ? size : 8), qov::kPoolTextZeroed);
}
void poolRelease(void* context, void* block, int64_t size) {
  vmfree_handler(static_cast<qov::MemoryPool*>(context), block, size, 0);
}
int32_t memberInfo(void* member, int32_t item, int64_t* value) { return ylminfo(member, item, value); }
int32_t memberRead(void* member, void* buffer, int64_t capacity, int64_t* length) {
  return ylmread(member, buffer, capacity, length);
}

char* copyZ(TaskCtx* task, std::string_view s) {
  return symtab::copyText(poolOf(task), s.data(), static_cast<int64_t>(s.size()), qov::kPoolTextZeroed);
}

void upperAscii(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
}

bool sameNameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && wzsteqn(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
}

// The arguments of one call; the nodes go when the collection ends.
struct Args {
  TaskCtx* task;
  ArgNode* head = nullptr;
  ArgNode** tail = &head;
  explicit Args(TaskCtx* t) : task(t) {}
  ~Args() { clear(); }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  // A node and its value are one block: the value follows the node.
  void add(int32_t kind, std::string_view name, std::string_view value) {
    auto* n = static_cast<ArgNode*>(symtab::allocOrEnd(poolOf(task), sizeof(ArgNode) + value.size() + 1, qov::kPoolText));
    std::memset(n, 0, sizeof *n);
    n->kind = kind;
    if (kind == 0) {
      n->name_length = static_cast<uint16_t>(name.size() > 32 ? 32 : name.size());
      std::memcpy(n->name, name.data(), n->name_length);
      upperAscii(n->name, n->name_length);
    } else {
      n->name_length = 1;
      n->name[0] = ' ';
    }
    n->value = reinterpret_cast<char*>(n + 1);
    if (!value.empty()) std::memcpy(n->value, value.data(), value.size());
    n->value[value.size()] = 0;
    *tail = n;
    tail = &n->next;
  }
  void drop(ArgNode** at) {
    ArgNode* n = *at;
    *at = n->next;
    if (tail == &n->next) tail = at;
    vmfree_handler(poolOf(task), n, 0, 0);
  }
  void clear() {
    while (head) drop(&head);
  }
};

// A growing text from the environment's pool.
struct Text {
  TaskCtx* task;
  qov::MacroString s{};
  explicit Text(TaskCtx* t) : task(t) { s.pool = poolOf(t); }
  ~Text() {
    if (s.text) vmfree_handler(s.pool, s.text, s.capacity, 0);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  void add(std::string_view t) {
    if (!t.empty() && yjstrct(&s, t.data(), static_cast<int32_t>(t.size())) < 0) ytnomem(task);
  }
  void blanks(int32_t n) {
    for (; n > 0; --n) add(" ");
  }
  std::string_view view() const { return {s.text ? s.text : "", static_cast<size_t>(s.length)}; }
  void clear() { s.length = 0; }
};

struct TokenHold {
  TaskCtx* task;
  qov::Token* t;
  explicit TokenHold(TaskCtx* task_) : task(task_), t(ytokal(task_, 0, 0, nullptr, 0, 0)) {
    if (!t) ytnomem(task_);
  }
  ~TokenHold() { ytokfr(task, t); }
  TokenHold(const TokenHold&) = delete;
  TokenHold& operator=(const TokenHold&) = delete;
};

bool isChar(const qov::Token* t, char c) {
  return t->length == 1 && t->text[0] == c && t->kind != qov::kTokString;
}

// yjargmc: a parenthesised argument list of a call by name. 0, or -1 with the error written.
int32_t collectCall(TaskCtx* task, ExecFrame* f, Args& args, bool has_params) {
  bool parmbuff = f->parmbuff != 0;
  if (f->parmbuff < 0) f->parmbuff = -f->parmbuff;
  Text pbuf(task);
  // The "(" found by the look ahead is put back and read again: a statement the look ahead
  // ran (a %PUT between the name and the "(") may have put text before it.
  if (yjlooka(task, "(", 1, -1, 0, nullptr, 0, 0) != 1) {
    if (parmbuff) f->parmbuff_text = copyZ(task, "");
    return 0;
  }
  TokenHold tok(task);
  qov::Token* t = tok.t;
  yjfoff(task);
  int32_t rc = 0;
  yjdelta(task, t, nullptr, 1);  // "("
  if (parmbuff) pbuf.add("(");
  Text value(task);
  std::string key;
  int depth = 0, count = 0;
  bool keyword = false, seen_keyword = false, any = false;
  for (;;) {
    yjdelta(task, t, nullptr, 1);
    if (t->kind == qov::kTokEndInput) {
      report(kErrorStatus, 208);
      rc = -1;
      break;
    }
    if (parmbuff) {
      pbuf.blanks(t->blanks);
      pbuf.add({t->text, t->length});
    }
    bool closes = depth == 0 && isChar(t, ')');
    if ((depth == 0 && isChar(t, ',')) || closes) {
      if (closes && !any && count == 0) break;  // "()"
      if (keyword) {
        args.add(0, key, value.view());
        seen_keyword = true;
      } else if (seen_keyword && !(parmbuff && !has_params)) {
        report(kErrorStatus, 161);
        rc = -1;
        break;
      } else {
        args.add(1, {}, value.view());
      }
      any = true;
      value.clear();
      key.clear();
      keyword = false;
      count = 0;
      if (closes) break;
      continue;
    }
    if (isChar(t, '(')) ++depth;
    if (isChar(t, ')')) --depth;
    if (count == 1 && isChar(t, '=') && !keyword && depth == 0) {
      std::string_view first = value.view();
      int32_t valid = yjvalid(first.data(), static_cast<int32_t>(first.size()));
      if (valid == 0 || parmbuff) {
        key.assign(first);
        keyword = true;
        value.clear();
        ++count;
        continue;
      }
      report(0, valid == -1 ? 13 : valid == -2 ? 104 : 11, static_cast<int32_t>(first.size()), first.data());
      report(kErrorStatus, 84, static_cast<int32_t>(first.size()), first.data());
      rc = -1;
      break;
    }
    if (count > 0 || keyword) value.blanks(t->blanks);
    value.add({t->text, t->length});
    ++count;
  }
  if (rc != 0) {
    // The rest of the list is skipped to its closing parenthesis.
    for (int d = depth; t->kind != qov::kTokEndInput;) {
      if (isChar(t, ')') && d-- == 0) break;
      if (isChar(t, '(')) ++d;
      yjdelta(task, t, nullptr, 1);
    }
  }
  yjfon(task);
  if (parmbuff) f->parmbuff_text = copyZ(task, pbuf.view());
  return rc;
}

// yjargst: the words of a statement-style ('S') or command-style ('C') call up to the end of
// the statement. First at most `count` positional arguments, each a run of tokens without
// blanks between them; then keyword words, `name=value` or a name alone (value "1").
// 0, or -1 with 157/84 written and the rest of the statement discarded.
int32_t collectStatement(TaskCtx* task, ExecFrame* f, Args& args, int32_t style, int32_t count, bool parmbuff) {
  TokenHold own(task);
  qov::Token* t = own.t;
  Text pbuf(task);
  auto read = [&] {
    if (style == 'S') {
      yttknx(task);
      t = task->scanner->current;
    } else {
      t = own.t;
      yjdelta(task, t, nullptr, 0);
    }
    if (parmbuff && t->kind != qov::kTokEndStatement && t->kind != qov::kTokEndInput) {
      pbuf.blanks(t->blanks);
      pbuf.add({t->text, t->length});
    }
  };
  auto ends = [&] { return t->kind == qov::kTokEndStatement || t->kind == qov::kTokEndInput; };
  Text value(task);
  auto run = [&] {  // a run of tokens without blanks between them
    value.clear();
    if (ends()) return;
    value.add({t->text, t->length});
    for (read(); !ends() && t->blanks == 0; read()) value.add({t->text, t->length});
  };
  f->style = 'A';
  read();
  int32_t rc = 0;
  for (int32_t i = 0; i < count && !ends(); ++i) {
    run();
    args.add(1, {}, value.view());
  }
  while (!ends()) {
    if (t->kind != qov::kTokName || t->length > 32) {
      report(kErrorStatus, 84, static_cast<int32_t>(t->length), t->text);
      if (style == 'S') {
        yttkdr(task, 0);
      } else {
        yjdr(task, 0);
      }
      rc = -1;
      break;
    }
    std::string name(t->text, t->length);
    read();
    if (!ends() && isChar(t, '=')) {
      read();
      run();
      args.add(0, name, value.view());
    } else {
      args.add(0, name, "1");
    }
  }
  f->style = static_cast<char>(style);
  if (parmbuff) f->parmbuff_text = copyZ(task, pbuf.view());
  return rc;
}

// One parameter of the macro, copied out of its MI_PARM record. The default value is the
// record's own while the records are an image in memory, else a copy (owned).
struct Parameter {
  char name[32];
  uint16_t name_length;
  bool positional;
  bool assigned;
  bool owned;
  const char* value;
  int32_t value_length;
};
constexpr int32_t kLocalParameters = 8;  // held on the stack up to this count

// Note 157/114: the macro, the parameter and the value it gets.
void traceParameter(TaskCtx*, ExecFrame* f, const Parameter& q, std::string_view value) {
  qov::NameRecord n{};
  std::memset(n.text, ' ', sizeof n.text);
  std::memcpy(n.text, q.name, q.name_length);
  n.length = q.name_length;
  report(0, kMsgParmValue, displayName(f), &n, static_cast<int32_t>(value.size()), value.data());
}

// The frame's record number `number` while starting (image through the index, else the next
// record of the member); null after a reported failure.
const void* startRecord(TaskCtx* task, MacroState* ms, ExecFrame* f, int64_t number) {
  f->instr_no = number;
  if (fetchRecord(task, ms, f) != 0) return nullptr;
  return f->record;
}

bool runningSame(const ExecFrame* a, const ExecFrame* f) {
  return a != f && a->index_block && a->instr_count == f->instr_count && a->image_size == f->image_size &&
         a->compile_date == f->compile_date && a->source_catalog == f->source_catalog &&
         std::memcmp(a->stamp, f->stamp, 8) == 0 && nameView(a->name) == nameView(f->name);
}

// Loads the whole entry checked, or shares the image of the nearest running frame of the
// same macro. 0, or -1 after the report.
// Where the records come from (157/312), when the session asks for it.
void sourceNote(TaskCtx* task, MacroState* ms, ExecFrame* f, const char* where) {
  if (optionsOf(task)->source_notes && ms->secure_running == 0)
    report(0, 312, &f->name, where, f->instr_count, static_cast<double>(f->image_size));
}

// The description notes: with trace notes the description (157/249, 250 without dates and
// stamps) or, for a stored macro without one, its library, date and stamp (157/196); without
// them, or while a secured macro runs, the description alone (157/273, 274).
void describe(TaskCtx* task, MacroState* ms, ExecFrame* f, void* member) {
  const qov::OptionsBlock* ob = optionsOf(task);
  bool generic = ob->generic_notes != 0;
  qov::MemberDescription des{};
  bool described = ylminfo(member, qov::kInfoDescription, reinterpret_cast<int64_t*>(&des)) == 0 && des.length > 0;
  int32_t dlen = des.length > 256 ? 256 : des.length;
  if (tracing(task, ms)) {
    if (described) {
      report(0, generic ? 250 : 249, displayName(f), dlen, des.text);
    } else if (f->source_catalog && f->source_catalog == ms->stored_catalog) {
      const char* lib = "";
      int32_t lib_length = 0;
      if (ylinfo(f->source_catalog, 2, &lib, &lib_length) != 0) lib_length = 0;
      char date[24] = "ddmmmyy:hh:mm:ss";
      int64_t when = 0;
      if (!generic && ylminfo(member, 10, &when) == 0) yfxpn(static_cast<double>(when), 16, 0, 'D', date);
      report(0, 196, displayName(f), lib_length, lib, date, 8, generic ? "generic " : ms->release_stamp);
    }
  } else if (ob->description_notes && described) {
    report(0, generic ? 274 : 273, &f->name, dlen, des.text);
  }
}

int32_t loadImage(TaskCtx* task, MacroState* ms, ExecFrame* f) {
  for (ExecFrame* p = f->prev; p != f && p; p = p->prev) {
    if (nameView(p->name) != nameView(f->name)) {
      if (p == ms->frame_ring) break;
      continue;
    }
    if (runningSame(p, f)) {
      auto* share = static_cast<SharedImage*>(p->index_block);
      ++share->users;
      f->index_block = share;
      f->image = share->image;
      f->index = share->index;
      f->lender = p;
      sourceNote(task, ms, f, "from reused memory");
      return 0;
    }
    break;  // the nearest frame of the same macro decides
  }
  if (f->image_size == 0) {
    report(0, 372, &f->name);
    return -1;
  }
  qov::MacroReader io{memberInfo, memberRead, poolAlloc, poolRelease, poolOf(task), nullptr, nullptr};
  if (f->cipher) {
    io.decipher = [](void* frame, int64_t position, const qov::MacroHeader*, void* record, int64_t* length) {
      return decipherAt(static_cast<ExecFrame*>(frame), position, record, length);
    };
    io.cipher_context = f;
  }
  qov::CompiledMacro cm{};
  // What is read is freed on every way out, a task that ends in an allocation included.
  struct Hold {
    const qov::MacroReader* io;
    qov::CompiledMacro* cm;
    ~Hold() { freeCompiledMacro(io, cm); }
  } hold{&io, &cm};
  qov::MacroProblem problem{};
  if (int32_t rc = ylmpoin(f->compiled_member, nullptr, 1); rc < 0) ioFailure(task, ms, f, rc);
  int32_t rc = readCompiledMacro(&io, f->compiled_member, &cm, &problem);
  if (rc == qov::kNoMemory) ytnomem(task);
  if (rc < -1) ioFailure(task, ms, f, rc);
  if (rc != 0 && problem.decipher_code != 0) {  // 157/373 for the index, 157/320 otherwise
    freeCompiledMacro(&io, &cm);
    report(0, problem.record == f->instr_count ? 373 : 320, problem.decipher_code);
    return -1;
  }
  if (rc != 0 || cm.enciphered) {
    freeCompiledMacro(&io, &cm);
    int32_t op = 0;
    report(0, kMsgBadOpcode, &f->name, static_cast<int32_t>(problem.record), op);
    return -1;
  }
  auto* share = static_cast<SharedImage*>(symtab::allocOrEnd(poolOf(task), sizeof(SharedImage), qov::kPoolTextZeroed));
  share->users = 1;
  share->name = f->name;
  share->source_catalog = f->source_catalog;
  share->compile_date = f->compile_date;
  std::memcpy(share->stamp, f->stamp, 8);
  share->count = cm.count;
  share->image_size = cm.image_size;
  share->image = cm.image;
  share->index = cm.index;
  cm.image = nullptr;
  cm.index = nullptr;
  f->index_block = share;
  f->image = share->image;
  f->index = share->index;
  sourceNote(task, ms, f, "from memory");
  return 0;
}

// Writes one execution record; a failure stops the file (157/362, option 4520 to 0).
void writeExec(TaskCtx* task, MacroState* ms, const char* line, int32_t length);

}  // namespace

void stopExecFile(TaskCtx* task, MacroState* ms, int32_t status) {
  if (status < 0) yprrlog(0, status);
  report(0, 362);
  if (ms->exec_file) yxclose(ms->exec_file);
  ms->exec_file = nullptr;
  yxrdasg(ms->exec_fileref, 7);
  ms->exec_requested = 0;
  yyrnset(nullptr, 0, 4520, 0, 0, 0, task->env);
}

void writeExecLine(TaskCtx* task, MacroState* ms, int32_t a, int64_t b, int64_t c, const qov::NameRecord* name) {
  if (!ms->exec_file || ms->secure_running) return;
  char line[1024];
  int32_t n = ypsnstr(line, sizeof line, "%d %d %d %u", a, static_cast<int32_t>(b), static_cast<int32_t>(c), name);
  writeExec(task, ms, line, n);
}

namespace {
void writeExec(TaskCtx* task, MacroState* ms, const char* line, int32_t length) {
  auto* file = static_cast<qov::ExternalFile*>(ms->exec_file);
  if (int32_t rc = file->ops->write(file, line, length); rc < 0) stopExecFile(task, ms, rc);
}
}  // namespace

// Fails the start: everything the frame holds goes, and the frame with it. Returns 1.
int32_t failStart(TaskCtx* task, MacroState* ms, ExecFrame* f, bool secured) {
  yyesxc(kErrorStatus);
  if (tracing(task, ms)) report(0, kMsgEnding, displayName(f));
  if (secured && ms->secure_running > 0) --ms->secure_running;
  if (f->compiled_member) {
    if (int32_t rc = ylmclos(f->compiled_member); rc < 0) yprrlog(0, rc);
    f->compiled_member = nullptr;
  }
  --ms->starting_count;
  if (f->locals_pushed) {
    if (f->text_pushed) {
      ytscmac(task->scanner, 0);
      yhsdl(task);
    } else {
      yjlocal(task->env, -1);
    }
  }
  closeLoops(task, f);
  unlinkFrame(ms, f);
  freeFrame(task, f);
  return 1;
}

}  // namespace run

using namespace run;

int32_t yjfirst(qov::TaskCtx* task, void* member, int32_t indent, qov::NameRecord* name) {
  MacroState* ms = stateOf(task);
  if (!ms) return 1;
  ++ms->starting_count;
  ExecFrame* f = innermost(ms);
  yttkeol(task, 0);
  if (!f || !f->start_pending) {
    --ms->starting_count;
    return f ? 0 : 1;
  }
  qov::OptionsBlock* ob = optionsOf(task);
  bool other_style = f->style != 'N' && f->style != 0;
  f->name = *name;
  // The display name: the macro's name, or the dotted path of the running frames.
  std::string display(nameView(*name));
  if (ob->nesting_path && ob->trace_notes) {
    display.clear();
    for (ExecFrame* p = ms->frame_ring;; p = p->next) {
      if (!display.empty()) display += '.';
      display += nameView(p->name);
      if (p == f) break;
    }
  }
  f->display_name = copyZ(task, display);
  f->compiled_member = member;
  f->indent = indent;
  f->locals_pushed = 0;
  f->text_pushed = 0;
  int64_t largest = 0;
  if (int32_t rc = ylminfo(member, qov::kInfoLargest, &largest); rc < 0) {
    if (rc == qov::kNoMemory) ytnomem(task);
    ioFailure(task, ms, f, rc);
  }
  if (largest < qov::kHeaderLength || largest > (int64_t{1} << 28)) {
    report(0, kMsgBadOpcode, &f->name, 0, 0);
    return failStart(task, ms, f, false);
  }
  f->record_size = static_cast<int32_t>(largest);
  f->record = symtab::allocOrEnd(poolOf(task), static_cast<uint64_t>(largest + 1), qov::kPoolTextZeroed);
  f->lookahead = largest < kLocalRecord
                     ? f->text_area
                     : static_cast<char*>(symtab::allocOrEnd(poolOf(task), static_cast<uint64_t>(largest + 1), qov::kPoolTextZeroed));
  f->instr_no = 0;
  int64_t len = 0;
  int32_t rc = ylmread(member, f->record, largest + 1, &len);
  if (rc != 0) ioFailure(task, ms, f, rc > 0 ? qov::kMemberNotFound : rc);
  const auto* h = static_cast<const qov::MacroHeader*>(f->record);
  if (len < qov::kHeaderLength || h->opcode != qov::MI_HEADER) {
    report(0, kMsgBadOpcode, &f->name, 0, len >= 4 ? h->opcode : 0);
    return failStart(task, ms, f, false);
  }
  // The counts the start allocates by are the member's own: they must fit its records (read
  // from disk below; an image's reader checks them when it loads).
  if (h->count < 2) {
    report(0, kMsgBadOpcode, &f->name, 0, h->opcode);
    return failStart(task, ms, f, false);
  }
  if (h->positional < 0 || h->keyword < 0 || int64_t{h->positional} + h->keyword > h->count) {
    report(0, 374, &f->name);
    return failStart(task, ms, f, false);
  }
  // Release: the stamps agree up to the first period.
  int n = 8;
  for (int i = 0; i < 8; ++i)
    if (h->release_stamp[i] == '.') {
      n = i + 1;
      break;
    }
  if (std::memcmp(h->release_stamp, ms->release_stamp, static_cast<size_t>(n)) != 0) report(kWarningStatus, 305, &f->name);
  std::memcpy(f->stamp, h->release_stamp, 8);
  f->options = h->options;
  f->instr_count = h->count;
  f->image_size = h->image_size;
  f->line_span = h->line_span;
  f->compile_date = h->compile_date;
  qov::MacroHeader header = *h;
  // Execution records.
  if (!ms->secure_running) {
    if (!ms->exec_requested && ms->exec_file) {
      yxclose(ms->exec_file);
      ms->exec_file = nullptr;
      if (!ms->exec_fileref_user) yxrdasg(ms->exec_fileref, 7);
    } else if (ms->exec_requested) {
      if (!ms->exec_file) {
        qov::FileOpenParams p{};
        p.kind = 4242;
        p.output = 1;
        p.records = 1;
        p.param = ms->exec_param;
        if (int32_t orc = yxropen(&ms->exec_file, ms->exec_fileref, task->env->principal, &p); orc < 0) {
          ms->exec_file = nullptr;
          stopExecFile(task, ms, orc);
        }
      }
      if (ms->exec_file) {
        if (!(header.options & qov::kOptLineRecords)) {
          report(kWarningStatus, 363, &f->name);
        } else {
          writeExecLine(task, ms, 1, 1, header.line_span, &f->name);
          char line[1024];
          int32_t ln = ypsnstr(line, sizeof line, "2 1 1 %u", &f->name);
          if (ms->exec_file) {
            auto* file = static_cast<qov::ExternalFile*>(ms->exec_file);
            if (int32_t wrc = file->ops->write(file, line, ln); wrc < 0) stopExecFile(task, ms, wrc);
          }
        }
      }
    }
  }
  bool secured = (header.options & qov::kOptSecure) != 0;
  if (secured && task->scanner && task->scanner->secured_refused > 0) {
    report(0, 376, &f->name);
    return failStart(task, ms, f, false);
  }
  if (secured) ++ms->secure_running;
  if (tracing(task, ms)) {
    yhqrel(task, -1, 0);
    report(0, kMsgCalled, displayName(f));
  }
  qov::NameRecord stored{};
  stored.length = header.name_length;
  std::memset(stored.text, ' ', 32);
  std::memcpy(stored.text, header.name, header.name_length > 32 ? 32 : header.name_length);
  if (!sameNameText(nameView(stored), nameView(*name))) {
    report(0, 176, name, &stored);
    releaseReport(task, ms, f, 0);
    return failStart(task, ms, f, secured);
  }
  if (header.store && other_style) {
    bool ok = f->style == 'S' ? (header.style & qov::kStyleStmt) : (header.style & qov::kStyleCmd);
    if (!ok) {
      report(0, f->style == 'S' ? 247 : 248, &f->name);
      return failStart(task, ms, f, secured);
    }
  }
  describe(task, ms, f, member);
  f->parmbuff = header.parmbuff ? 1 : 0;
  f->mindelimiter = header.mindelimiter;
  if ((header.options & qov::kOptSecure) && (header.options & qov::kOptEnciphered)) {
    qov::CipherObject* c = nullptr;
    if (yjspcphr(task->env, &c) != 0) return failStart(task, ms, f, secured);
    f->cipher = c;
  }
  // Where the records come from.
  if (!(header.options & qov::kOptInMemory) || header.image_size > ms->image_limit) {
    int64_t records = 0;
    if (ylminfo(member, qov::kInfoCount, &records) < 0 || int64_t{header.count} + 1 > records) {
      report(0, kMsgBadOpcode, &f->name, 0, header.opcode);
      return failStart(task, ms, f, secured);
    }
    f->options &= ~qov::kOptInMemory;
    sourceNote(task, ms, f, "from disk");
  } else {
    if (loadImage(task, ms, f) != 0) {
      releaseReport(task, ms, f, 0);
      return failStart(task, ms, f, secured);
    }
    vmfree_handler(poolOf(task), f->record, f->record_size + 1, 0);
    f->record = nullptr;
  }
  // Arguments.
  Args args(task);
  int32_t params = header.positional + header.keyword;
  int32_t crc = 0;
  if (other_style) {
    crc = collectStatement(task, f, args, f->style, header.positional, header.parmbuff != 0);
  } else if (params > 0 || header.parmbuff) {
    if (header.parmbuff && params > 0) f->parmbuff = -1;
    crc = collectCall(task, f, args, params > 0);
  } else if (!(header.style & qov::kStyleNoParmList)) {
    crc = collectCall(task, f, args, false);
  }
  if (crc != 0) return failStart(task, ms, f, secured);
  // The local table.
  if (yjlocal(task->env, 1) != 0) ytattn(task);
  f->locals_pushed = 1;
  f->scope_depth = symtab::depthOf(ms);
  if (header.parmbuff || header.computed_label) yjsymne(task);
  // Parameters: positional, then keyword records (line records between them do not count).
  // What they hold goes on every way out, a task that ends in an allocation included.
  struct Parameters {
    TaskCtx* task;
    int32_t count;
    Parameter local[kLocalParameters] = {};
    Parameter* at = local;
    Parameters(TaskCtx* t, int32_t n) : task(t), count(n) {
      if (n > kLocalParameters)
        at = static_cast<Parameter*>(symtab::allocOrEnd(poolOf(t), sizeof(Parameter) * static_cast<uint64_t>(n), qov::kPoolTextZeroed));
    }
    ~Parameters() { release(); }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;
    void release() {
      if (!at) return;
      for (int32_t i = 0; i < count; ++i)
        if (at[i].owned) vmfree_handler(poolOf(task), const_cast<char*>(at[i].value), 0, 0);
      if (at != local) vmfree_handler(poolOf(task), at, 0, 0);
      at = nullptr;
    }
  } held(task, params);
  Parameter* parms = held.at;
  auto freeParms = [&] { held.release(); };
  bool errors = false;
  int64_t number = 0;
  for (int32_t i = 0; i < params;) {
    const void* r = startRecord(task, ms, f, ++number);
    if (!r) {
      freeParms();
      return failStart(task, ms, f, secured);
    }
    int32_t op = *static_cast<const int32_t*>(r);
    if (op == qov::MI_LINE) {
      const auto* l = static_cast<const qov::MiLine*>(r);
      if (header.options & qov::kOptLineRecords) writeExecLine(task, ms, l->flag + 2, l->first, l->last, &f->name);
      continue;
    }
    if (op != qov::MI_PARM) {
      report(0, 374, &f->name);
      releaseReport(task, ms, f, 0);
      freeParms();
      return failStart(task, ms, f, secured);
    }
    const auto* p = static_cast<const qov::MiParm*>(r);
    Parameter& q = parms[i];
    q.name_length = p->name_length > 32 ? 32 : p->name_length;
    std::memcpy(q.name, p->name, q.name_length);
    q.positional = i < header.positional;
    q.owned = !inMemory(f);  // a record read from disk is overwritten by the next one
    q.value = q.owned ? copyZ(task, {p->value, static_cast<size_t>(p->value_length)}) : p->value;
    q.value_length = p->value_length;
    ++i;
    if (q.positional && args.head && (other_style || args.head->kind == 1)) {
      std::string_view v(args.head->value);
      yjsympc(task, q.name, q.name_length, v.data(), static_cast<int32_t>(v.size()), 'L', nullptr);
      if (tracing(task, ms)) traceParameter(task, f, q, v);
      q.assigned = true;
      args.drop(&args.head);
    }
  }
  // Extra positional arguments of a call by name: an error without PARMBUFF.
  for (ArgNode** a = &args.head; !other_style && *a && !errors;) {
    if ((*a)->kind != 1) {
      a = &(*a)->next;
    } else if (!header.parmbuff) {
      report(kErrorStatus, 99, &f->name);
      errors = true;
    } else {
      args.drop(a);
    }
  }
  // Keyword arguments against the parameters, without regard to case.
  for (ArgNode* a = args.head; a && !errors; a = a->next) {
    std::string_view key = a->kind == 0 ? std::string_view(a->name, a->name_length) : std::string_view(a->value);
    Parameter* hit = nullptr;
    for (int32_t i = 0; i < params && !hit; ++i)
      if (sameNameText({parms[i].name, parms[i].name_length}, key)) hit = &parms[i];
    if (!hit) {
      if (!header.parmbuff) {
        report(kErrorStatus, 100, static_cast<int32_t>(key.size()), key.data());
        errors = true;
      }
      continue;
    }
    if (hit->assigned) {
      report(kErrorStatus, 101, static_cast<int32_t>(key.size()), key.data(), &f->name);
      errors = true;
      continue;
    }
    std::string_view v = a->kind == 0 ? std::string_view(a->value) : std::string_view("1");
    yjsympc(task, hit->name, hit->name_length, v.data(), static_cast<int32_t>(v.size()), 'L', nullptr);
    hit->assigned = true;
  }
  for (int32_t i = 0; i < params && !errors; ++i) {
    if (parms[i].assigned) continue;
    yjsympc(task, parms[i].name, parms[i].name_length, parms[i].value, parms[i].value_length, 'L', nullptr);
    if (tracing(task, ms)) traceParameter(task, f, parms[i], {parms[i].value, static_cast<size_t>(parms[i].value_length)});
  }
  freeParms();
  if (errors) return failStart(task, ms, f, secured);
  // The first instruction after the parameters.
  if (!startRecord(task, ms, f, number + 1)) return failStart(task, ms, f, secured);
  f->ready = 1;
  --ms->starting_count;
  return 0;
}
