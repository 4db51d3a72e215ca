// Instruction emission of the definition compiler: yjinst numbers the records, puts a line
// record before each instruction and merges text into MI_TEXT records of at most 255
// characters; yjtext breaks definition text into records at delimiters; yjemtlno writes
// line records and notes line gaps. Also the branch-pending and label tables and yjdbl.
#include <algorithm>
#include <cstring>
#include <string>

#include "shell/compiler/compile.h"
#include "shell/compiler/keywords.h"

namespace oc {

using qov::BranchPending;
using qov::EnvCtx;
using qov::LabelEntry;
using qov::TableHead;

// The block comes back zeroed whatever the flags, because the memset covers the full size. yjlabel
// relies on this for a starting count of 0 in a new table.
void* compileAlloc(TaskCtx* task, int64_t size, int32_t flags) {
  void* p = vmalcp_handler(symtab::envPool(task->env), static_cast<uint64_t>(size), flags);
  if (!p) ytnomem(task);
  std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

// A null block is skipped, so callers may pass a pointer that was never set. The size goes to the
// pool along with the block.
void compileFree(EnvCtx* env, void* block, int64_t size) {
  if (block) vmfree_handler(symtab::envPool(env), block, static_cast<uint64_t>(size), 0);
}

// Message 105 goes out only on the first failure. The flag set here then makes yjinst, yjtext and
// writeText drop their output, while autocall_reading is cleared on each call.
void definitionFails(MacroState* ms) {
  if (!ms->not_compiled_noted) {
    report(0, 105);
    ms->not_compiled_noted = 1;
  }
  ms->autocall_reading = 0;
}

// Gives 1 when vzstl returns zero or more for the text, and 0 when it returns a negative value or
// no trigger class is set.
int32_t triggerFlag(MacroState* ms, std::string_view text) {
  return ms->trigger_class && vzstl(text.data(), len(text), ms->trigger_class) >= 0 ? 1 : 0;
}

// The name is cut at 32 characters and blank padded to the full field; r.length keeps the unpadded
// length. Only a to z are changed.
qov::NameRecord upperName(std::string_view name) {
  qov::NameRecord r{};
  std::memset(r.text, ' ', sizeof r.text);
  r.length = static_cast<uint16_t>(std::min<size_t>(name.size(), 32));
  for (size_t i = 0; i < r.length; ++i) {
    char c = name[i];
    r.text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  return r;
}

// Trailing blanks and null bytes do not count and case is ignored, so "loop  " equals "LOOP". Two
// names made only of padding are equal too.
bool sameName(const char* a, int32_t alen, const char* b, int32_t blen) {
  while (alen > 0 && (a[alen - 1] == ' ' || a[alen - 1] == 0)) --alen;
  while (blen > 0 && (b[blen - 1] == ' ' || b[blen - 1] == 0)) --blen;
  if (alen != blen) return false;
  for (int32_t i = 0; i < alen; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Builds a statement record: opcode at byte 0, flag at 4, text length at 8, text from 12. The size
// is text plus 16 plus extra, so at least four zero bytes follow the text: 10 characters with
// extra 0 give 26 bytes, the last four zero. A negative flag asks for triggerFlag to decide from
// the text.
int32_t emitStatement(TaskCtx* task, int32_t opcode, std::string_view text, int32_t extra, int32_t flag) {
  MacroState* ms = macroState(task);
  int64_t length = len(text) + 16 + extra;
  alignas(8) char local[qov::kLocalRecordLimit];
  char* rec = length <= qov::kLocalRecordLimit ? local : static_cast<char*>(compileAlloc(task, length, qov::kPoolTextZeroed));
  std::memset(rec, 0, static_cast<size_t>(length));
  int32_t f = flag >= 0 ? flag : triggerFlag(ms, text);
  int32_t tl = len(text);
  std::memcpy(rec, &opcode, 4);
  std::memcpy(rec + 4, &f, 4);
  std::memcpy(rec + 8, &tl, 4);
  std::memcpy(rec + 12, text.data(), text.size());
  int32_t rc = yjinst(task, rec, static_cast<int32_t>(length));
  // Only a record too long for the stack buffer came from the pool, so the pointer comparison
  // decides whether to free.
  if (rec != local) compileFree(task->env, rec, length);
  return rc;
}

int32_t keywordCode(std::string_view word) {
  // An empty or overlong word gives -1 before the copy, which would otherwise run past the padded
  // buffer.
  if (word.empty() || word.size() > static_cast<size_t>(kKeywordWidth)) return -1;
  char padded[kKeywordWidth];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, word.data(), word.size());
  return zlkupcs(padded, keywordTable(), kKeywordCount, kKeywordWidth);
}

namespace {

// Writes one record to the definition's member; a failed write runs the abort sequence.
int32_t writeRecord(MacroState* ms, EnvCtx* env, const void* record, int64_t length) {
  // Without an open member this counts as success, so callers go on numbering records even though
  // nothing is written.
  if (!ms->def_member) return 0;
  qov::RecordDescriptor rd{record, length, qov::kMacroRecordType};
  int32_t rc = ylmwrit(ms->def_member, &rd);
  if (rc < 0) symtab::abortSequence(env, rc);
  ms->write_catalog = nullptr;
  return rc;
}

// The pending text of the state block (16-bit capacity and length, characters).
void pendingAppend(TaskCtx* task, MacroState* ms, int32_t blanks, std::string_view t) {
  // Blanks go in first, then the token. Whatever exceeds the 16-bit capacity is cut off, so yjinst
  // writes the pending text out before a sum can pass 65535.
  auto& p = ms->pending_text;
  int64_t need = int64_t{p.length} + blanks + len(t);
  if (need > 0xffff) need = 0xffff;  // a single token is at most 65535 characters
  if (need > p.capacity || !p.text) {
    // Capacity doubles the need, within 256 and 65535: 200 pending characters, one blank and a
    // token of 100 need 301 and get 602.
    int64_t cap = std::max<int64_t>(256, std::min<int64_t>(0xffff, need * 2));
    auto* fresh = static_cast<char*>(compileAlloc(task, cap));
    if (p.text) {
      std::memcpy(fresh, p.text, p.length);
      // The old block must be freed with the old capacity, before p.capacity is overwritten.
      compileFree(task->env, p.text, p.capacity);
    }
    p.text = fresh;
    p.capacity = static_cast<uint16_t>(cap);
  }
  int64_t room = p.capacity - p.length;
  int32_t b = static_cast<int32_t>(std::min<int64_t>(blanks, room));
  std::memset(p.text + p.length, ' ', static_cast<size_t>(b));
  p.length = static_cast<uint16_t>(p.length + b);
  room -= b;
  size_t n = std::min<size_t>(t.size(), static_cast<size_t>(room));
  std::memcpy(p.text + p.length, t.data(), n);
  p.length = static_cast<uint16_t>(p.length + n);
}

// The view points into the pending buffer, so a later pendingAppend that grows the buffer
// invalidates it.
std::string_view pendingView(MacroState* ms) {
  return {ms->pending_text.text ? ms->pending_text.text : "", ms->pending_text.length};
}

// Writes one MI_TEXT with its line record (first, last); counts both.
void writeText(TaskCtx* task, MacroState* ms, std::string_view t, int64_t first, int64_t last) {
  if (ms->not_compiled_noted) return;
  // The line record has to precede its text, and yjemtlno counts it itself; the text record is
  // counted separately below.
  yjemtlno(task->env, first, last, 0);
  // Opcode, text length and text take 8 bytes plus the text, leaving four zero bytes at the end.
  // Unlike emitStatement's layout, there is no flag field.
  int64_t length = len(t) + 12;
  char local[qov::kLocalRecordLimit];
  char* rec = length <= qov::kLocalRecordLimit ? local : static_cast<char*>(compileAlloc(task, length));
  std::memset(rec, 0, static_cast<size_t>(length));
  int32_t op = qov::MI_TEXT, tl = len(t);
  std::memcpy(rec, &op, 4);
  std::memcpy(rec + 4, &tl, 4);
  std::memcpy(rec + 8, t.data(), t.size());
  ++ms->instr_number;
  writeRecord(ms, task->env, rec, length);
  if (rec != local) compileFree(task->env, rec, length);
}

// Writes the pending text as a record (nothing when it is empty) and empties it.
void writePending(TaskCtx* task, MacroState* ms) {
  if (ms->pending_text.length > 0) writeText(task, ms, pendingView(ms), ms->pend_first_line, ms->pend_last_line);
  // The buffer stays allocated for reuse. pend_first_line is reset only after the write, because
  // yjemtlno compares it with the line it is given; 0 means that no line is noted yet.
  ms->pending_text.length = 0;
  ms->pend_first_line = 0;
}

}  // namespace

void freeLineGaps(MacroState* ms, EnvCtx* env) {
  for (auto* g = static_cast<qov::LineGap*>(ms->gap_head); g;) {
    auto* next = g->next;
    compileFree(env, g, sizeof *g);
    g = next;
  }
  // Clearing both ends lets yjemtlno start a new list instead of linking onto a freed entry.
  ms->gap_head = ms->gap_tail = nullptr;
}

}  // namespace oc

using namespace oc;

// Writes a line record for first to last, where last 0 means a single line. The position is
// tracked even without a member, but the record is counted only when it was written successfully.
int32_t yjemtlno(qov::EnvCtx* env, int64_t first, int64_t last, int32_t flag) {
  MacroState* ms = symtab::nearestState(env);
  int64_t end = last ? last : first;
  ms->def_line_offset = end;
  if (end < first) end = first;
  if (ms->last_line_recorded && (ms->pend_first_line == 0 || ms->pend_first_line == first) &&
      ms->last_line_recorded + 1 < first) {
    auto* g = static_cast<qov::LineGap*>(vmalcp_handler(symtab::envPool(env), sizeof(qov::LineGap), qov::kPoolTextZeroed));
    if (!g) ytnomem(nullptr);
    *g = {nullptr, static_cast<int32_t>(ms->last_line_recorded + 1), static_cast<int32_t>(first - 1)};
    if (ms->gap_tail) static_cast<qov::LineGap*>(ms->gap_tail)->next = g;
    else ms->gap_head = g;
    ms->gap_tail = g;
  }
  ms->last_line_recorded = end;
  if (!ms->def_member) return 0;
  qov::MiLine rec{qov::MI_LINE, static_cast<int32_t>(first), static_cast<int32_t>(end), flag};
  int32_t rc = writeRecord(ms, env, &rec, sizeof rec);
  if (rc >= 0) ++ms->instr_number;
  return rc;
}

// In emit mode 1 text is held back and merged, and any other record first forces the pending text
// out so that order is kept. A null record in that mode is purely a flush.
int32_t yjinst(qov::TaskCtx* task, const void* record, int32_t length) {
  MacroState* ms = macroState(task);
  int32_t op = 0;
  if (record) std::memcpy(&op, record, 4);
  bool first_pass = ms->emit_mode == 1;
  std::string_view text;
  if (record && op == qov::MI_TEXT && length >= 8) {
    int32_t tl = 0;
    std::memcpy(&tl, static_cast<const char*>(record) + 4, 4);
    // The stated text length is clamped to what the record can hold: 50 stated in a record of 20
    // bytes gives 12, and a negative one gives 0.
    text = std::string_view(static_cast<const char*>(record) + 8, static_cast<size_t>(std::max(0, std::min(tl, length - 8))));
  }
  if (first_pass) {
    bool merges = record && op == qov::MI_TEXT && ms->pending_text.length + text.size() <= qov::kTextMergeLimit;
    if (!merges) {
      if (ms->not_compiled_noted) {
        ms->pending_text.length = 0;
        ms->pend_first_line = 0;
      } else {
        writePending(task, ms);
      }
    }
    if (!record) return 0;
  }
  // Text above 65535 characters cannot fit the 16-bit pending length, so it falls through and is
  // written as a record of its own.
  if (op == qov::MI_TEXT && ms->emit_mode != 2 && text.size() <= 0xffff) {
    if (!ms->not_compiled_noted) {
      if (ms->pending_text.length + text.size() > 0xffff) writePending(task, ms);
      pendingAppend(task, ms, 0, text);
    }
    return 0;
  }
  if (!record) return 0;
  if (ms->not_compiled_noted) {
    // After a failure the instruction is still numbered, but neither it nor a line record is
    // written.
    ++ms->instr_number;
    return 0;
  }
  // Header and parameter records carry no line record. The end instruction's one reaches to
  // mend_line, so it covers the closing statement as well.
  if (first_pass && op != qov::MI_HEADER && op != qov::MI_PARM) {
    yjemtlno(task->env, ms->def_line_span, op == qov::MI_END ? ms->mend_line : 0, 0);
  }
  // Starting from the header's line lets yjemtlno detect gaps between the header and the first
  // instruction.
  if (op == qov::MI_HEADER) ms->last_line_recorded = ms->def_line_span;
  ++ms->instr_number;
  return writeRecord(ms, task->env, record, length);
}

// Appends a token with its leading blanks to the pending text while the total stays below 256.
// Otherwise it picks a break point, writes what lies before it and carries the rest into the next
// record.
int32_t yjtext(qov::TaskCtx* task, qov::Token* token) {
  MacroState* ms = macroState(task);
  if (ms->not_compiled_noted || !token) return 0;
  std::string_view t(token->text ? token->text : "", token->length);
  int64_t L = len(t), B = token->blanks, P = ms->pending_text.length;
  // Line numbers are relative to def_base_line, and a token spanning lines counts at its later
  // end.
  int64_t line = std::max(token->first_line, token->last_line) - ms->def_base_line;
  auto noteLines = [&] {
    if (ms->pend_first_line == 0) ms->pend_first_line = ms->pend_last_line = line;
    else ms->pend_last_line = token->last_line - ms->def_base_line;
  };
  // With 200 characters pending and a token of 50, five blanks still fit (255) but six do not
  // (256).
  if (P + L + B < 256) {
    noteLines();
    pendingAppend(task, ms, static_cast<int32_t>(B), t);
    ms->def_line_span = ms->pend_first_line;
    return 0;
  }
  // The token does not fit: decide what is carried into the next record.
  std::string carried;
  bool own_record = false;
  // With nothing pending there is nowhere to break, so the token's own blanks or length are too
  // much and the long handling below applies.
  bool long_path = P == 0;
  if (P > 0 && B > 0) {
    std::string_view p = pendingView(ms);
    // Blanks before the token make a natural break, except that a trailing ampersand moves to the
    // next record with one blank before it: "a = b &" leaves "a = b" and carries " &".
    if (p.back() == '&') {
      size_t cut = p.size() - 1;
      carried = "&";
      if (cut > 0 && p[cut - 1] == ' ') {
        --cut;
        carried = " &";
      }
      ms->pending_text.length = static_cast<uint16_t>(cut);
    }
  } else if (P > 0) {
    std::string_view p = pendingView(ms);
    size_t at = std::string_view::npos;
    // The token continues the last pending word, so the search runs back to the nearest delimiter.
    // It stops at index 1, which also keeps the unsigned counter from wrapping.
    for (size_t k = p.size() - 1; k >= 1; --k) {
      char c = p[k];
      if (c == ' ' || c == '(' || c == ')' || c == ',' || c == ';') {
        at = k;
        break;
      }
    }
    // The delimiter moves along with the word. If 250 pending characters end in "sum(ab" and a
    // token of 20 follows, "(ab" is carried, 247 characters stay, and the new record starts with
    // 23.
    if (at != std::string_view::npos && static_cast<int64_t>(p.size() - at) + L <= qov::kTextMergeLimit) {
      carried.assign(p.substr(at));
      size_t keep = at;
      if (keep > 0 && p[keep - 1] == ' ') {
        --keep;
        carried.insert(carried.begin(), ' ');
      }
      ms->pending_text.length = static_cast<uint16_t>(keep);
    } else {
      // No usable delimiter, or a carried part too long to share a record with the token: the
      // pending text and the token become separate records.
      own_record = true;
    }
  }
  if (!long_path) {
    writePending(task, ms);
    if (own_record) {
      writeText(task, ms, t, line, line);
      return 0;
    }
    pendingAppend(task, ms, 0, carried);
    if (int64_t{ms->pending_text.length} + B + L < 256) {
      pendingAppend(task, ms, static_cast<int32_t>(B), t);
      return 0;
    }
    // The carried part and the token do not fit together, but the token fits alone, so the carried
    // part is written first.
    if (B + L < qov::kTextMergeLimit) {
      writePending(task, ms);
      ms->pend_first_line = ms->pend_last_line = line;
      pendingAppend(task, ms, static_cast<int32_t>(B), t);
      return 0;
    }
  }
  // Long blank runs and long words.
  writePending(task, ms);
  // Full-size runs of blanks are split off until the rest fits with the token. With a limit of
  // 255, 600 blanks before a 10-character token give two blank records and leave 90 blanks in
  // front of the token.
  while (L + B > qov::kTextMergeLimit && B > 0) {
    int64_t n = std::min<int64_t>(B, qov::kTextMergeLimit);
    if (ms->pend_first_line == 0 && ms->def_line_offset + 1 > 0) ms->def_line_span = ms->def_line_offset + 1;
    std::string blanks(static_cast<size_t>(n), ' ');
    int64_t at = ms->pend_first_line ? ms->pend_first_line : ms->def_line_span;
    writeText(task, ms, blanks, at, at);
    B -= n;
  }
  if (L < 256) {
    ms->pend_first_line = ms->pend_last_line = line;
    pendingAppend(task, ms, static_cast<int32_t>(B), t);
    ms->def_line_span = ms->pend_first_line;
  } else {
    // A word of 256 characters or more is written whole; the loop above has already used up its
    // blanks.
    writeText(task, ms, t, line, line);
  }
  return 0;
}

// Adds a branch whose target is still unknown, marked -1 until yjbpfil sets it. Growing moves the
// table, so ms->branch_pending is stored again and older pointers to it are no longer valid.
void yjbpent(qov::EnvCtx* env, void* table, int64_t key) {
  MacroState* ms = symtab::nearestState(env);
  TableHead* h = head(table);
  if (h->count >= h->capacity) {
    int32_t cap = h->capacity + qov::kBranchPendingStep;
    int64_t size = int64_t{cap} * 16 + 24;
    void* fresh = vmalcp_handler(symtab::envPool(env), static_cast<uint64_t>(size), qov::kPoolText);
    if (!fresh) ytnomem(nullptr);
    std::memcpy(fresh, table, 8 + static_cast<size_t>(h->count) * 16);
    compileFree(env, table, int64_t{h->capacity} * 16 + 8);
    table = fresh;
    h = head(table);
    // The copied head still holds the old capacity, so it is replaced here.
    h->capacity = cap;
  }
  entries<BranchPending>(table)[h->count++] = {key, -1};
  ms->branch_pending = table;
}

// Keys come ascending: the first entry of a key is found by bisection.
void yjbpfil(void* table, int64_t key, int64_t target) {
  if (!table) return;
  TableHead* h = head(table);
  BranchPending* e = entries<BranchPending>(table);
  BranchPending* end = e + h->count;
  BranchPending* at = std::lower_bound(e, end, key, [](const BranchPending& b, int64_t k) { return b.key < k; });
  if (at != end && at->key == key) {
    at->target = target;
    return;
  }
  for (BranchPending* p = e; p != end; ++p)  // keys out of order (after an error): linear
    if (p->key == key) {
      p->target = target;
      return;
    }
}

// Returns 0 for a new label, or 1 with warning 61 for a name already in the table, which then
// stays as it was. The table has an 8-byte head and 48-byte entries, and doubles when full.
int32_t yjlabel(qov::TaskCtx* task, qov::NameRecord* name) {
  MacroState* ms = macroState(task);
  if (!ms->def_label_table) {
    ms->def_label_table = compileAlloc(task, 8 + qov::kLabelTableStart * 48);
    head(ms->def_label_table)->capacity = qov::kLabelTableStart;
  }
  TableHead* h = head(ms->def_label_table);
  LabelEntry* e = entries<LabelEntry>(ms->def_label_table);
  for (int32_t i = h->count - 1; i >= 0; --i)
    if (sameName(e[i].name, e[i].length, name->text, name->length)) {
      report(kWarningStatus, 61, static_cast<int32_t>(name->length), name->text);
      return 1;
    }
  if (h->count >= h->capacity) {
    int32_t cap = h->capacity * 2;
    void* fresh = compileAlloc(task, 8 + int64_t{cap} * 48);
    std::memcpy(fresh, ms->def_label_table, 8 + static_cast<size_t>(h->count) * 48);
    compileFree(task->env, ms->def_label_table, 8 + int64_t{h->capacity} * 48);
    ms->def_label_table = fresh;
    h = head(fresh);
    h->capacity = cap;
    // Both h and e pointed into the freed block, so they are taken again from the new one.
    e = entries<LabelEntry>(fresh);
  }
  flushPending(task);
  LabelEntry& n = e[h->count++];
  std::memset(&n, 0, sizeof n);
  n.length = name->length > 32 ? 32 : name->length;
  std::memcpy(n.name, name->text, n.length);
  std::memset(n.name + n.length, ' ', 32 - n.length);
  // The label refers to the next record to be numbered. The count is read after flushPending, so a
  // text record written there comes before the label: a count of 12 then gives 13.
  n.instruction = ms->instr_number + 1;
  ms->label_seen = 1;
  return 0;
}

// Enlarges a table with an h-byte head and e-byte entries. The old block spans n - 1 entries and
// the new one 2n + 1: n 4, h 8 and e 16 go from 56 to 152 bytes, the added part zeroed. The head
// is copied unchanged, and the caller must switch to the returned pointer because the old block is
// freed.
void* yjdbl(qov::TaskCtx* task, int32_t n, void* block, int32_t h, int32_t e) {
  void* fresh = compileAlloc(task, h + (2 * int64_t{n} + 1) * e);
  std::memcpy(fresh, block, static_cast<size_t>(h + (int64_t{n} - 1) * e));
  compileFree(task->env, block, h + (int64_t{n} - 1) * e);
  return fresh;
}
