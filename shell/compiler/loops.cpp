// Run-time loops and conditions: yjcalev evaluates a condition, yjdoval a %DO bound; the
// iterative %DO keeps its index in a shared 64-bit cell that the %DO index slots answer
// from; %DO %WHILE and %DO %UNTIL keep their condition; every loop record lives on the
// frame's loop stack until its %END ends it, a %GOTO leaves it, or the macro ends.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/compiler/opencode.h"
#include "shell/invoke/eval.h"
#include "shell/invoke/running.h"

namespace run {
namespace {

// Runs the %DO loops of an executing macro. The opening handlers push a record on the frame's
// stack; the end handlers find it by loop id, test again and either go back to the body or remove
// it. An iterative loop counts in a cell taken from a ring of blocks on the macro state, and on
// leaving, the last value is stored into the index variable. Conditions and bounds both go through
// yjeval, and records are released from the top down.
constexpr int32_t kCellsPerBlock = 10;

// Blocks form a ring and are not moved or freed here, so pointers to cells held by loop records
// stay good while the ring grows.
struct CellBlock {
  CellBlock* next;
  CellBlock* prev;
  qov::DoIndexCell cells[kCellsPerBlock];
};
static_assert(sizeof(CellBlock) == 176);

// Returns the first cell with use_count 0, adding a block when all are taken. The caller must
// raise use_count before the next call, or the same cell is given out twice.
qov::DoIndexCell* takeCell(TaskCtx* task, MacroState* ms) {
  auto* head = static_cast<CellBlock*>(ms->do_cells);
  for (CellBlock* b = head; b;) {
    for (auto& c : b->cells)
      if (c.use_count == 0) return &c;
    b = b->next;
    if (b == head) break;
  }
  auto* b = static_cast<CellBlock*>(symtab::allocOrEnd(poolOf(task), sizeof(CellBlock), qov::kPoolTextZeroed));
  if (!head) {
    b->next = b->prev = b;
    ms->do_cells = b;
  } else {
    b->prev = head->prev;
    b->next = head;
    head->prev->next = b;
    head->prev = b;
  }
  return &b->cells[0];
}

LoopStack* stackOf(TaskCtx* task, ExecFrame* f) {
  auto* s = static_cast<LoopStack*>(f->loop_stack);
  if (!s) {
    s = static_cast<LoopStack*>(symtab::allocOrEnd(poolOf(task), sizeof(LoopStack), qov::kPoolTextZeroed));
    s->top = -1;
    f->loop_stack = s;  // the frame holds it before the next allocation, which may end the task
    s->records = static_cast<LoopRecord*>(symtab::allocOrEnd(poolOf(task), sizeof(LoopRecord) * 10, qov::kPoolTextZeroed));
    s->capacity = 10;
  }
  return s;
}

// Returns a zeroed record on top. Growth, 10 to 20 to 40, moves the records, so a LoopRecord
// pointer must not be kept across another push.
LoopRecord* pushLoop(TaskCtx* task, ExecFrame* f) {
  LoopStack* s = stackOf(task, f);
  if (s->top + 1 == s->capacity) {
    auto* grown = static_cast<LoopRecord*>(
        symtab::allocOrEnd(poolOf(task), sizeof(LoopRecord) * static_cast<uint64_t>(s->capacity) * 2, qov::kPoolTextZeroed));
    std::memcpy(grown, s->records, sizeof(LoopRecord) * static_cast<size_t>(s->capacity));
    vmfree_handler(poolOf(task), s->records, 0, 0);
    s->records = grown;
    s->capacity *= 2;
  }
  LoopRecord* l = &s->records[++s->top];
  std::memset(l, 0, sizeof *l);
  return l;
}

// Stores a value into the index variable where it is found; false after 157/96.
bool storeIndex(TaskCtx* task, const LoopRecord* l, int64_t value) {
  if (yjsympm(task, l->name, l->name_length, value, 'F', nullptr, -1) >= 0) return true;
  report(kErrorStatus, 96, l->name_length, l->name);
  return false;
}

// Gives back a loop record's cell and condition; the index keeps the cell's value.
bool releaseLoop(TaskCtx* task, LoopRecord* l, bool store) {
  bool ok = true;
  if (l->condition) vmfree_handler(poolOf(task), l->condition, 0, 0);
  l->condition = nullptr;
  if (qov::DoIndexCell* c = l->cell) {
    if (c->use_count > 0) --c->use_count;
    yjsymrx(task, l->name, l->name_length);
    if (store) ok = storeIndex(task, l, c->value);
    l->cell = nullptr;
  }
  return ok;
}

// Only lowers top: any cell or condition must be released first, and the record's bytes stay
// readable until the next push.
void popLoop(ExecFrame* f) {
  if (auto* s = static_cast<LoopStack*>(f->loop_stack); s && s->top >= 0) --s->top;
}

// The loop record that an %END closes. Records a %GOTO left above it are closed first.
LoopRecord* doend(TaskCtx* task, ExecFrame* f, int16_t id) {
  auto* s = static_cast<LoopStack*>(f->loop_stack);
  if (!s || s->top < 0) return nullptr;
  if (s->records[s->top].loop_id == id) return &s->records[s->top];
  // With ids 3, 5, 7 on the stack, an %END for 3 releases 7 and 5 and returns the record of 3. An
  // unknown id returns null and releases nothing.
  for (int32_t i = s->top - 1; i >= 0; --i) {
    if (s->records[i].loop_id != id) continue;
    while (s->top > i) releaseLoop(task, &s->records[s->top--], true);
    return &s->records[i];
  }
  return nullptr;
}

void noteBody(TaskCtx* task, MacroState* ms, ExecFrame* f, LoopRecord* l) {
  l->body = f->instr_no + 1;
  if (!inMemory(f))
    if (int32_t rc = ylmnote(f->compiled_member, &l->position); rc < 0) ioFailure(task, ms, f, rc);
}

// Restores instr_no to the value it had at the %DO: with the %DO at 12, body is 13 and instr_no
// becomes 12 again. A member not in memory is repositioned too, and its instruction read ahead is
// dropped.
void backToBody(TaskCtx* task, MacroState* ms, ExecFrame* f, const LoopRecord* l) {
  if (!inMemory(f)) {
    int64_t at = l->position;
    if (int32_t rc = ylmpoin(f->compiled_member, &at, 0); rc < 0) ioFailure(task, ms, f, rc);
    f->lookahead_full = 0;
  }
  f->instr_no = l->body - 1;
}

// A %DO bound: the whole result text as a 64-bit integer; 157/67 otherwise.
int64_t yjdoval(TaskCtx* task, const char* bound, const char* text, int32_t length, LoopRecord* l) {
  qov::EvalRequest req{};
  req.text = symtab::copyText(poolOf(task), text, length, qov::kPoolText);
  req.length = static_cast<uint16_t>(length);
  int32_t rc = yjeval(task, &req, nullptr, 1);
  // The 0 returned on failure looks like a real bound, so callers must test bound_status.
  auto fail = [&] {
    report(kErrorStatus, 67, bound, l->name_length, l->name);
    l->bound_status = 1;
    return int64_t{0};
  };
  if (rc != 0 || !req.result) {
    if (req.result) oc::freeEnvText(task, req.result);
    return fail();
  }
  int64_t value = 0;
  int32_t used = 0;
  int32_t crc = wzrmchr(req.result, req.result_length, 1, &value, &used);
  bool whole = crc >= 0 && used == req.result_length && req.result_length > 0;
  oc::freeEnvText(task, req.result);
  if (!whole) return fail();
  return value;
}

}  // namespace

// Releases from the innermost loop outward, storing each index, then frees the stack. loop_stack
// is cleared, so a second call does nothing.
void closeLoops(TaskCtx* task, ExecFrame* f) {
  auto* s = static_cast<LoopStack*>(f->loop_stack);
  if (!s) return;
  while (s->top >= 0) releaseLoop(task, &s->records[s->top--], true);
  vmfree_handler(poolOf(task), s->records, 0, 0);
  vmfree_handler(poolOf(task), s, sizeof *s, 0);
  f->loop_stack = nullptr;
}

// yjtrace: the four trace words (157/132, 133, 135, 134) are read once into the state block.
const char* traceWord(TaskCtx* task, MacroState* ms, int which) {
  // The first word doubles as the already-read mark, so a text that cannot be read is kept as an
  // empty copy instead of being tried again.
  if (!ms->trace_words[0]) {
    constexpr int32_t kWords[4] = {132, 133, 135, 134};
    for (int i = 0; i < 4; ++i) {
      const char* text = nullptr;
      int32_t length = 0;
      if (wkread(kSet, kWords[i], &text, &length) != 0 || !text) length = 0;
      ms->trace_words[i] = symtab::copyText(poolOf(task), text ? text : "", length, qov::kPoolTextZeroed);
    }
  }
  return ms->trace_words[which];
}

std::string decimal(int64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  return b;
}

// Checks the index name, evaluates the bounds and ties the variable to a cell. Returns 0 also when
// the body runs zero times, and -1 after an error, with the new record popped again.
int32_t doIterative(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiDoIter* r) {
  // A %DO entered again after a %GOTO left it: its stale record goes first.
  if (auto* s = static_cast<LoopStack*>(f->loop_stack))
    for (int32_t i = s->top; i >= 0; --i)
      if (s->records[i].loop_id == r->loop_id) {
        while (s->top >= i) releaseLoop(task, &s->records[s->top--], true);
        break;
      }
  LoopRecord* l = pushLoop(task, f);
  // The index variable: the resolved name, one valid name.
  std::string_view text(r->text, static_cast<size_t>(r->var_length));
  qov::Token* t = ytokal(task, 0, 0, nullptr, 0, 0);
  if (!t) ytnomem(task);
  yjcrel2(task, text.data(), static_cast<int32_t>(text.size()), 0x8020000, 1);
  yjdelne(task, t, nullptr, 1);
  std::string name(t->text, t->kind == qov::kTokEndInput ? 0 : t->length);
  yjdelne(task, t, nullptr, 1);
  bool more = t->kind != qov::kTokEndInput;
  std::string rest = more ? std::string(t->text, t->length) : std::string();
  while (t->kind != qov::kTokEndInput) yjdelne(task, t, nullptr, 1);
  ytokfr(task, t);
  yhsdl(task);
  int32_t valid = yjvalid(name.data(), static_cast<int32_t>(name.size()));
  if (valid != 0 || more) {
    if (valid != 0) report(kErrorStatus, valid == -1 ? 13 : valid == -2 ? 104 : 11, static_cast<int32_t>(name.size()), name.data());
    report(kErrorStatus, 66, static_cast<int32_t>(name.size()), name.data(), static_cast<int32_t>(rest.size()), rest.data());
    popLoop(f);
    return -1;
  }
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::memcpy(l->name, name.data(), name.size());
  l->name_length = static_cast<int32_t>(name.size());
  // r->text holds name, start, stop and step without separators. For i, 1, 10 and 2 it is i1102,
  // and the lengths 1, 1, 2, 1 cut it apart.
  const char* p = r->text + r->var_length;
  l->from = yjdoval(task, "FROM", p, r->start_length, l);
  // Each bound is evaluated only if the ones before it were good, so one statement gives one bound
  // message. A missing BY counts as 1.
  if (l->bound_status == 0) l->to = yjdoval(task, "TO", p + r->start_length, r->stop_length, l);
  if (l->bound_status == 0)
    l->by = r->by_length > 0 ? yjdoval(task, "BY", p + r->start_length + r->stop_length, r->by_length, l) : 1;
  if (l->bound_status != 0) {
    popLoop(f);
    return -1;
  }
  if (l->by == 0) {
    report(kErrorStatus, 68, l->name_length, l->name);
    popLoop(f);
    return -1;
  }
  l->loop_id = r->loop_id;
  // The variable exists: made local when missing.
  double number = 0;
  if (yjsymgn(task, l->name, l->name_length, &number, 'N', nullptr) < 0) {
    qov::ScopeRecord* a = ms->scope_array;
    int32_t saved = a ? a[0].depth : 0;
    // Entry 0 takes the frame's own depth for this one call, so that the local variable is made in
    // this macro's scope, and is then put back.
    if (a && f->scope_depth > 0) a[0].depth = f->scope_depth;
    yjsympc(task, l->name, l->name_length, "        ", 8, 'L', nullptr);
    if (a) a[0].depth = saved;
  }
  // If the variable already has a cell, a loop on the same index holds it and both then share it;
  // use_count counts the holders.
  qov::DoIndexCell* cell = yjsymrf(task, l->name, l->name_length);
  if (!cell) cell = takeCell(task, ms);
  cell->value = l->from;
  ++cell->use_count;
  cell->not_integer = 0;
  l->cell = cell;
  noteBody(task, ms, f, l);
  bool runs = (l->by > 0 && l->from <= l->to) || (l->by < 0 && l->from >= l->to);
  if (tracing(task, ms))
    report(0, 126, displayName(f), l->name_length, l->name, decimal(l->from).c_str(), decimal(l->to).c_str(),
           decimal(l->by).c_str(), runs ? "" : traceWord(task, ms, 3));
  if (runs) {
    yjsymrg(task, l->name, l->name_length, cell);
    return 0;
  }
  // With no pass to make, the index still ends up holding FROM, also in a cell that another loop
  // shares.
  jumpTo(task, f, r->exit_target);
  l->cell = nullptr;
  --cell->use_count;
  bool ok = storeIndex(task, l, l->from);
  popLoop(f);
  if (cell->use_count > 0) cell->value = l->from;
  return ok ? 0 : -1;
}

// Adds BY to the current index and tests the sum against TO. With 1 to 10 by 4 the body sees 1, 5
// and 9; the next value, 13, ends the loop and is what the variable keeps.
int32_t doIterativeEnd(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiLoopEnd* r) {
  LoopRecord* l = doend(task, f, r->loop_id);
  if (!l || !l->cell) {
    report(kErrorStatus, 95);
    return -1;
  }
  qov::DoIndexCell* c = l->cell;
  int64_t value = c->value;
  // not_integer means the cell no longer speaks for the variable, so the value is read back
  // through the symbol table.
  if (c->not_integer) {
    double d = 0;
    int32_t rc = yjsymgn(task, l->name, l->name_length, &d, 'N', nullptr);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if (rc < 0) {
      report(kErrorStatus, 97, l->name_length, l->name);
      return -1;
    }
    // This pattern is itself a NaN, so it must be tested before isnan to get its own message.
    if ((bits >> 48) == 0xFFFF) {
      report(kErrorStatus, 175, l->name_length, l->name);
      return -1;
    }
    // Casting a double outside the 64-bit range is undefined, so magnitudes of 2**63 and beyond
    // are refused first; trunc then makes 2.7 into 2.
    if (std::isnan(d) || std::fabs(d) >= 9223372036854775808.0) {
      report(kErrorStatus, 159);
      return -1;
    }
    value = static_cast<int64_t>(std::trunc(d));
  }
  bool done = false;
  int64_t next = value;
  // At the largest integer, with TO equal to it, the loop is simply finished; the overflow test
  // below would make it an error.
  if (l->by > 0 && value == INT64_MAX && l->to == INT64_MAX) {
    done = true;
  } else if ((l->by > 0 && value > 0 && INT64_MAX - value < l->by) ||
             (l->by < 0 && value < 0 && INT64_MIN - value > l->by)) {
    // Reached when value plus BY would not fit in 64 bits. The room left is compared with BY,
    // since doing the addition first would already overflow.
    report(kErrorStatus, 253, l->name_length, l->name, static_cast<int32_t>(value), static_cast<double>(l->by));
    return -1;
  } else {
    next = value + l->by;
    done = l->by > 0 ? next > l->to : next < l->to;
  }
  if (tracing(task, ms)) report(0, done ? 345 : 127, displayName(f), l->name_length, l->name, decimal(next).c_str());
  if (done) {
    popLoop(f);
    if (c->use_count > 0) --c->use_count;
    l->cell = nullptr;
    yjsymrx(task, l->name, l->name_length);
    LoopRecord copy = *l;
    if (!storeIndex(task, &copy, next)) return -1;
    // Another loop that shares the cell must go on from the new value.
    if (c->use_count > 0) c->value = next;
    return 0;
  }
  // In the usual case only the cell changes. After a non-integer assignment the variable is stored
  // as well.
  if (c->not_integer) {
    c->value = next;
    if (!storeIndex(task, l, next)) return -1;
  }
  c->value = next;
  c->not_integer = 0;
  backToBody(task, ms, f, l);
  return 0;
}

// %WHILE is tested before anything is pushed, so a false condition jumps out without adding a
// record. %UNTIL is not tested until its %END, so the body is entered at least once.
int32_t doWhile(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiDoCond* r, bool until) {
  if (!until) {
    double value = 0;
    int32_t rc = yjcalev(task, r->text, r->length, &value, nullptr, f->mindelimiter, f->options);
    if (rc == 3) ytnomem(task);
    if (rc != 0) {
      report(kErrorStatus, 91, "WHILE", r->length, r->text, 0, "");
      return -1;
    }
    if (tracing(task, ms))
      report(0, 128, displayName(f), r->length, r->text, traceWord(task, ms, value != 0 ? 0 : 1),
             value != 0 ? "" : traceWord(task, ms, 3));
    if (value == 0) {
      jumpTo(task, f, r->exit_target);
      return 0;
    }
  } else if (tracing(task, ms)) {
    report(0, 130, displayName(f), r->length, r->text);
  }
  if (auto* s = static_cast<LoopStack*>(f->loop_stack))
    for (int32_t i = s->top; i >= 0; --i)
      if (s->records[i].loop_id == r->loop_id) {
        while (s->top >= i) releaseLoop(task, &s->records[s->top--], true);
        break;
      }
  LoopRecord* l = pushLoop(task, f);
  l->loop_id = r->loop_id;
  l->condition = symtab::copyText(poolOf(task), r->text, r->length, qov::kPoolTextZeroed);
  l->condition_length = r->length;
  noteBody(task, ms, f, l);
  return 0;
}

// Tests the kept condition again: %WHILE repeats on a nonzero value, %UNTIL on zero.
int32_t doConditionEnd(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiLoopEnd* r, bool until) {
  LoopRecord* l = doend(task, f, r->loop_id);
  if (!l || !l->condition) {
    report(kErrorStatus, until ? 191 : 190);
    return -1;
  }
  double value = 0;
  int32_t rc = yjcalev(task, l->condition, l->condition_length, &value, nullptr, f->mindelimiter, f->options);
  if (rc == 3) ytnomem(task);
  if (rc != 0) {
    report(kErrorStatus, 91, until ? "UNTIL" : "WHILE", l->condition_length, l->condition, 0, "");
    return -1;
  }
  if (tracing(task, ms))
    report(0, until ? (value != 0 ? 131 : 28) : (value != 0 ? 129 : 26), displayName(f), l->condition_length,
           l->condition, value);
  bool again = until ? value == 0 : value != 0;
  if (again) {
    backToBody(task, ms, f, l);
    return 0;
  }
  releaseLoop(task, l, false);
  popLoop(f);
  return 0;
}

namespace {
// "[-]digits", 1 to 15 digits: the double the decimal conversion gives ("-0" is -0.0).
bool smallInteger(const char* text, int32_t length, double* value) {
  // Fifteen digits stay below 2**53, so the double is exact. The caller must pass a length above
  // 0, as text[0] is read first.
  int32_t i = text[0] == '-' ? 1 : 0;
  if (length - i < 1 || length - i > 15) return false;
  int64_t v = 0;
  for (int32_t k = i; k < length; ++k) {
    auto digit = static_cast<uint8_t>(text[k] - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  auto d = static_cast<double>(v);
  *value = i ? -d : d;
  return true;
}
}  // namespace

}  // namespace run

// 0 with the condition's number, 1 the evaluation failed, 2 the result is not a number.
int32_t yjcalev(qov::TaskCtx* task, const char* text, int32_t length, double* value, char** result,
                char delimiter, uint32_t options) {
  using namespace run;
  MacroState* ms = stateOf(task);
  qov::EvalRequest req{};
  req.text = symtab::copyText(poolOf(task), text, length, qov::kPoolText);
  req.length = static_cast<uint16_t>(length);
  char saved_delimiter = ms->min_delimiter;
  int64_t saved_operator = ms->min_operator;
  // The overrides hold for this evaluation only and are put back before rc is tested, so a failure
  // restores them too. A zero delimiter keeps the one in force.
  if (delimiter) ms->min_delimiter = delimiter;
  if (options & qov::kOptMinOperator) ms->min_operator = 1;
  if (options & qov::kOptNoMinOperator) ms->min_operator = 0;
  yjfoff(task);
  int32_t rc = yjeval(task, &req, nullptr, 1);
  yjfon(task);
  ms->min_delimiter = saved_delimiter;
  ms->min_operator = saved_operator;
  if (rc != 0) {
    if (req.result) oc::freeEnvText(task, req.result);
    return 1;
  }
  int32_t status = 2;
  if (req.result && req.result_length > 0) {
    // The whole text converts, not only its first 8 characters. An integer of up to 15
    // digits (what a comparison or integer arithmetic gives) is that number exactly.
    double d = 0;
    if (smallInteger(req.result, req.result_length, &d)) {
      *value = d;
      status = 0;
    } else if (yfxin(req.result, req.result_length, &d) >= 0) {
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      if ((bits >> 48) != 0xFFFF) {
        *value = d;
        status = 0;
      }
    }
  }
  // A caller that passes result takes over the text, for status 2 as well, and must free it; after
  // status 1 result is not written.
  if (result) *result = req.result;
  else if (req.result) oc::freeEnvText(task, req.result);
  return status;
}
