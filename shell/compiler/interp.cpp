// yjintrp (slot 15), the interpreter of compiled macros: a coroutine of the word scanner.
// Each call runs the innermost ready frame's instructions until it has made some text,
// pushes that text on the scanner and returns; statements that a handler carries out are
// handed back to the scanner as statement text. It also ends a macro (its loops, its local
// table, its frame) and, at a task end, every frame.
#include <cstring>
#include <string>

#include "shell/compiler/opencode.h"
#include "shell/invoke/running.h"

extern "C" int32_t yjput(qov::TaskCtx* task, qov::Token* buffer, int32_t run_now, int32_t mode);

namespace run {
namespace {

constexpr int32_t kTextLimit = 512;        // text per call before the scanner reads it
constexpr int32_t kPollEvery = 1000;        // instructions between two yields to the host
constexpr int32_t kTextBuffer = 8192;

void stopfs(TaskCtx* task, int32_t value) {
  qov::ScannerState* st = task->state;
  if (st && st->stop_count > 0 && st->stop_count <= qov::kStopMarks) st->stop_marks[st->stop_count - 1] = value;
}

// The text of a record pushed to be resolved and read back token by token: the first
// token without its leading blanks, the others with theirs.
// Reads back a text pushed to be resolved, token by token. Mode 1 removes macro quoting
// from each token and makes a quoted-character token an empty piece with its blanks. A
// string left open gives 157/155 and sets error.
std::string collect(TaskCtx* task, const char* text, int32_t length, int32_t mode = 0, bool* error = nullptr) {
  yjcrel2(task, text, length, 0x8020000, 1);
  qov::Token* t = ytokal(task, 0, 0, nullptr, 0, 0);
  if (!t) ytnomem(task);
  std::string out;
  bool first = true;
  for (;;) {
    yjdelta(task, t, nullptr, 1);
    if (t->kind == qov::kTokEndInput) break;
    if (t->kind == qov::kTokString && (t->subkind == 5 || t->subkind == 8)) {
      report(kErrorStatus, 155, static_cast<int32_t>(t->length), t->text);
      if (error) *error = true;
    }
    if (!first) out.append(t->blanks, ' ');
    first = false;
    if (mode == 1 && t->kind == qov::kTokQuoting) continue;
    if (mode == 1) yjundlt(task, t);
    out.append(t->text, t->length);
  }
  ytokfr(task, t);
  yhsdl(task);
  return out;
}

// The trace notes of the statement records: the note names the statement's text.
struct StatementNote {
  int32_t opcode, message;
};
constexpr StatementNote kStatementNotes[] = {
    {qov::MI_LET, 118},     {qov::MI_RPUT, 119},    {qov::MI_LPUT, 256},    {qov::MI_INCLUDE, 120},
    {qov::MI_GLOBAL, 121},  {qov::MI_LOCAL, 122},   {qov::MI_SYMDEL, 123},  {qov::MI_INPUT, 124},
    {qov::MI_SYSCALL, 217}, {qov::MI_SYSEXEC, 265}, {qov::MI_ABORT, 277},   {qov::MI_COPY, 329},
    {qov::MI_MACDELETE, 360},
};

void traceRecord(int32_t op, const void* r) {
  for (const StatementNote& n : kStatementNotes)
    if (n.opcode == op) {
      const auto* s = static_cast<const qov::MiStatement*>(r);
      std::string_view text(s->text, static_cast<size_t>(s->length));
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.remove_suffix(1);
      report(0, n.message, static_cast<int32_t>(text.size()), text.data());
      return;
    }
  if (op == qov::MI_MSTORECLEAR) report(0, 353);
  if (op == qov::MI_WINDOW || op == qov::MI_DISPLAY) report(0, 145, op == qov::MI_WINDOW ? "%WINDOW" : "%DISPLAY");
}

bool labelsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

void addLabel(TaskCtx* task, ExecFrame* f, const qov::MiLabel* r) {
  auto* t = static_cast<LabelTable*>(f->label_table);
  qov::MemoryPool* pool = poolOf(task);
  if (!t) {
    t = static_cast<LabelTable*>(symtab::allocOrEnd(pool, sizeof(LabelTable), qov::kPoolTextZeroed));
    t->capacity = 10;
    t->entries = static_cast<LabelEntry*>(symtab::allocOrEnd(pool, sizeof(LabelEntry) * 10, qov::kPoolTextZeroed));
    f->label_table = t;
  }
  if (t->count == t->capacity) {
    auto* grown = static_cast<LabelEntry*>(
        symtab::allocOrEnd(pool, sizeof(LabelEntry) * static_cast<uint64_t>(t->capacity) * 2, qov::kPoolTextZeroed));
    std::memcpy(grown, t->entries, sizeof(LabelEntry) * static_cast<size_t>(t->count));
    vmfree_handler(pool, t->entries, 0, 0);
    t->entries = grown;
    t->capacity *= 2;
  }
  LabelEntry& e = t->entries[t->count++];
  e.length = r->length > 32 ? 32 : r->length;
  std::memcpy(e.name, r->name, e.length);
  e.instruction = r->instruction;
}

const LabelEntry* findLabel(ExecFrame* f, std::string_view label) {
  auto* t = static_cast<LabelTable*>(f->label_table);
  for (int32_t i = 0; t && i < t->count; ++i)
    if (labelsEqual({t->entries[i].name, t->entries[i].length}, label)) return &t->entries[i];
  return nullptr;
}

// The statement hand-back: the record's text and ";" pushed back, the handler run with the
// frame's MINDELIMITER and MINOPERATOR, the statement's input dropped.
template <typename Fn>
void handBack(TaskCtx* task, MacroState* ms, ExecFrame* f, const void* record, Fn&& handler) {
  char delimiter = ms->min_delimiter;
  int64_t op = ms->min_operator;
  ms->min_delimiter = f->mindelimiter ? f->mindelimiter : delimiter;
  if (f->options & qov::kOptMinOperator) ms->min_operator = 1;
  if (f->options & qov::kOptNoMinOperator) ms->min_operator = 0;
  yjtosrc(task, record, ";", 1);
  handler();
  yhsdl(task);
  ms->min_delimiter = delimiter;
  ms->min_operator = op;
}

// Hands a statement text back to the scanner as the macro's own text: the dispatcher runs
// it when it is read, before anything after it.
int32_t textStatement(TaskCtx* task, MacroState* ms, ExecFrame* f, std::string_view keyword,
                      const qov::MiStatement* r, int32_t* made);

int32_t pushText(TaskCtx* task, MacroState* ms, ExecFrame* f, const char* text, int32_t length) {
  if (!f->text_pushed) {
    ms->work_name = f->name;
    int32_t flags = (f->options & qov::kOptSecure) ? 0x400000a : 0x4000008;
    yjcrel2(task, text, length, flags, 1);
    f->text_pushed = 1;
    yhsmac(task->input);
    ytscmac(task->scanner, 1);
    return qov::kIntrpNewInput;
  }
  yhsdqb(task, task->input, text, length);
  return qov::kIntrpAppended;
}

int32_t textStatement(TaskCtx* task, MacroState* ms, ExecFrame* f, std::string_view keyword,
                      const qov::MiStatement* r, int32_t* made) {
  std::string s(keyword);
  s.push_back(' ');
  s.append(r->text, static_cast<size_t>(r->length));
  s.push_back(';');
  *made += static_cast<int32_t>(s.size());
  f->text_started = 1;
  return pushText(task, ms, f, s.data(), static_cast<int32_t>(s.size()));
}

// A text record: the first text of the invocation starts with indent blanks.
int32_t textRecord(TaskCtx* task, MacroState* ms, ExecFrame* f, const qov::MiText* r, int32_t* made) {
  const char* t = r->text;
  int32_t n = r->length;
  if (n <= 0) return -2;
  char* heap = nullptr;
  if (!f->text_started) {
    int32_t lead = 0;
    while (lead < n && t[lead] == ' ') ++lead;
    if (lead == n) return -2;  // an all-blank first text is dropped
    int32_t stripped = n - lead;
    int32_t total = f->indent + stripped;
    char* buffer = total + 1 <= kTextBuffer
                       ? ms->text_buffer
                       : (heap = static_cast<char*>(symtab::allocOrEnd(poolOf(task), static_cast<uint64_t>(total + 1), qov::kPoolText)));
    std::memset(buffer, ' ', static_cast<size_t>(f->indent));
    std::memcpy(buffer + f->indent, t + lead, static_cast<size_t>(stripped));
    buffer[total] = 0;
    t = buffer;
    n = total;
    f->text_started = 1;
  }
  *made += r->length + f->indent;
  int32_t result = pushText(task, ms, f, t, n);
  if (heap) vmfree_handler(poolOf(task), heap, 0, 0);
  return result;
}

// One valid name as written: a letter or "_", then letters, digits and "_", 32 at most.
bool plainName(const char* name, size_t n) {
  if (n == 0 || n > 32) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The run of an assignment record pair: "name = value;" read by yjlet from a pushed level.
// A %LET of a plain name pushes " value;" only and the value is read from there: the name
// and the "=" are not read back as tokens (the blank stands where "=" left one). The text
// is built in place up to kAssignLocal bytes (yjcrel2 copies it).
constexpr size_t kAssignLocal = 512;

void assignStatement(TaskCtx* task, const char* name, const char* value, int32_t vlen, int32_t mode) {
  size_t n = std::strlen(name);
  bool direct = mode == 1 && plainName(name, n);
  size_t head = direct ? 1 : n + 3;
  size_t total = head + static_cast<size_t>(vlen) + 1;
  char local[kAssignLocal];
  std::string heap;
  char* p = local;
  if (total > sizeof local) {
    heap.resize(total);
    p = heap.data();
  }
  if (direct) {
    p[0] = ' ';
  } else {
    std::memcpy(p, name, n);
    std::memcpy(p + n, " = ", 3);
  }
  std::memcpy(p + head, value, static_cast<size_t>(vlen));
  p[total - 1] = ';';
  yjcrel2(task, p, static_cast<int32_t>(total), 0x8020000, 0);
  if (direct) oc::letNamed(task, name, static_cast<int32_t>(n));
  else yjlet(task, nullptr, 1, mode);
  yhsdl(task);
}

// Ends the macro through an error: 157/94 with the status.
int32_t errorEnd(TaskCtx* task, MacroState* ms, ExecFrame* f) {
  report(kErrorStatus, kMsgAbortEnd, &f->name);
  return finishMacro(task, ms, f, qov::kIntrpFailed);
}

int32_t damaged(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t op) {
  report(0, op == qov::MI_HEADER ? kMsgHeaderOpcode : kMsgBadOpcode, &f->name, static_cast<int32_t>(f->instr_no), op);
  releaseReport(task, ms, f, 0);
  return errorEnd(task, ms, f);
}

void writeReturnLine(TaskCtx* task, MacroState* ms, ExecFrame* f);

}  // namespace

void writeExecLine(TaskCtx* task, MacroState* ms, int32_t a, int64_t b, int64_t c, const qov::NameRecord* name);

namespace {
void writeReturnLine(TaskCtx* task, MacroState* ms, ExecFrame* f) {
  if (!ms->exec_file || ms->secure_running || !inMemory(f) || f->instr_count < 3) return;
  const auto* index = static_cast<const int64_t*>(f->index);
  const auto* r = static_cast<const qov::MiLine*>(static_cast<const void*>(static_cast<const uint8_t*>(f->image) + index[f->instr_count - 2]));
  if (r->opcode == qov::MI_LINE) writeExecLine(task, ms, r->flag + 2, r->first, r->last, &f->name);
}
}  // namespace

int32_t finishMacro(TaskCtx* task, MacroState* ms, ExecFrame* f, int32_t result) {
  f->stopped = 0;
  if (f->compiled_member) {
    int32_t rc = ylmclos(f->compiled_member);
    f->compiled_member = nullptr;
    if (rc < 0) ioFailure(task, ms, f, rc);
  }
  closeLoops(task, f);
  if (f->locals_pushed) {
    if (f->text_pushed) {
      ytscmac(task->scanner, 0);
      yhsdl(task);
      if (result != qov::kIntrpFailed) result = qov::kIntrpIncludeOrOpen;
    } else {
      yjlocal(task->env, -1);
    }
  }
  unlinkFrame(ms, f);
  if (tracing(task, ms)) report(0, kMsgEnding, displayName(f));
  if ((f->options & qov::kOptSecure) && ms->secure_running > 0) --ms->secure_running;
  freeFrame(task, f);
  return result;
}

void endAllFrames(TaskCtx* task, MacroState* ms) {
  while (ExecFrame* f = innermost(ms)) {
    if (f->compiled_member) {
      if (int32_t rc = ylmclos(f->compiled_member); rc < 0) yprrlog(0, rc);
      f->compiled_member = nullptr;
    }
    closeLoops(task, f);
    if ((f->options & qov::kOptSecure) && ms->secure_running > 0) --ms->secure_running;
    unlinkFrame(ms, f);
    freeFrame(task, f);
  }
  ms->secure_running = 0;
  ms->starting_count = 0;
}

}  // namespace run

using namespace run;

int32_t yjintrp(qov::TaskCtx* task, int32_t resume) {
  MacroState* ms = stateOf(task);
  if (!ms) return qov::kIntrpNothing;
  yttkeol(task, 0);
  stopfs(task, 0);
  if (!ms->frame_ring) return qov::kIntrpNothing;
  // Task end: every frame goes, innermost first, whatever its state.
  if (innermost(ms)->abort_requested == 2) {
    endAllFrames(task, ms);
    return qov::kIntrpFailed;
  }
  ExecFrame* f = nullptr;
  for (ExecFrame* p = innermost(ms);; p = p->prev) {
    if (p->ready) {
      f = p;
      break;
    }
    if (p == ms->frame_ring) break;
  }
  if (!f) return qov::kIntrpNothing;
  if (f->stopped) {
    stopfs(task, 1);
    return qov::kIntrpNothing;
  }
  // A text-only call runs only when the next instruction is text.
  bool look = task->state && task->state->look_ahead;
  if (resume == 0 || look) {
    bool text = false;
    int32_t op = *static_cast<const int32_t*>(f->record);
    if (op == qov::MI_TEXT) {
      text = true;
    } else if (inMemory(f) && f->instr_no + 1 < f->instr_count) {
      const auto* index = static_cast<const int64_t*>(f->index);
      text = *reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(f->image) + index[f->instr_no + 1]) == qov::MI_TEXT;
    } else if (!inMemory(f) && op == qov::MI_LINE && f->instr_no + 1 < f->instr_count) {
      // Record by record: the record after the line record is read ahead and kept.
      if (!f->lookahead_full) {
        int64_t len = 0;
        int32_t rc = ylmread(f->compiled_member, f->lookahead, f->record_size + 1, &len);
        if (rc > 0) rc = qov::kMemberNotFound;
        if (rc < 0) ioFailure(task, ms, f, rc);
        if (int32_t d = decipherRecord(f, f->lookahead, &len); d != 0) {
          report(0, 320, d);
          releaseReport(task, ms, f, d);
          return errorEnd(task, ms, f);
        }
        f->lookahead_len = static_cast<int32_t>(len);
        f->lookahead_full = 1;
      }
      text = f->lookahead_len >= 4 && *reinterpret_cast<const int32_t*>(f->lookahead) == qov::MI_TEXT;
    }
    if (!text) {
      stopfs(task, 1);
      if (resume == 0) return qov::kIntrpNotText;
      return qov::kIntrpNothing;
    }
  }
  if (f->ended) return finishMacro(task, ms, f, qov::kIntrpNoText);
  if (f->abort_requested) {
    report(kErrorStatus, kMsgAbortEnd, &f->name);
    return finishMacro(task, ms, f, qov::kIntrpFailed);
  }
  int32_t result = qov::kIntrpNoText;
  f->start_pending = 0;
  if (f->include_pending) {
    f->include_pending = 0;
    yhsdl(task);
    result = qov::kIntrpIncludeOrOpen;
  }
  // A secured macro does not run inside a %PUT: its text would reach the log.
  if (!ms->def_active && ms->put_active > 0 && (f->options & qov::kOptSecure)) {
    report(0, 340, &f->name);
    report(kErrorStatus, kMsgAbortEnd, &f->name);
    return finishMacro(task, ms, f, qov::kIntrpFailed);
  }
  int32_t made = 0;
  int32_t countdown = kPollEvery;
  qov::TaskRecord* rec = qov::gcb()->current_task;
  // The options block is found once; its trace flag is read at every record.
  const qov::OptionsBlock* options = optionsOf(task);
  for (;;) {
    if (countdown-- == 0) {
      wtpoll();
      countdown = kPollEvery;
    }
    if (rec && rec->attention) ytattn(task);
    if (f->abort_requested) return errorEnd(task, ms, f);
    const void* r = f->record;
    int32_t op = *static_cast<const int32_t*>(r);
    bool stop = false;
    bool trace = options->trace_notes && ms->secure_running == 0;
    if (trace) traceRecord(op, r);
    switch (op) {
      case qov::MI_TEXT: {
        int32_t rr = textRecord(task, ms, f, static_cast<const qov::MiText*>(r), &made);
        if (rr != -2) result = rr;
        break;
      }
      case qov::MI_END:
        if (made > 0) {
          f->ended = 1;
          stopfs(task, 1);
          return qov::kIntrpEndNext;
        }
        return finishMacro(task, ms, f, qov::kIntrpNoText);
      case qov::MI_IF: {
        const auto* b = static_cast<const qov::MiBranch*>(r);
        double value = 0;
        int32_t rc = yjcalev(task, b->text, b->length, &value, nullptr, f->mindelimiter, f->options);
        if (rc == 3) ytnomem(task);
        if (rc == 2) report(kErrorStatus, 72);
        if (rc != 0) return errorEnd(task, ms, f);
        if (trace) {
          if (value == 0) {
            report(0, 346, b->length, b->text, value);
          } else {
            report(0, 116);
          }
        }
        if (value == 0) jumpTo(task, f, b->target);
        break;
      }
      case qov::MI_JUMP: {
        const auto* b = static_cast<const qov::MiBranch*>(r);
        if (b->zero4 == 0) jumpTo(task, f, b->target);
        break;
      }
      case qov::MI_PUT:
        handBack(task, ms, f, r, [&] { yjput(task, nullptr, 1, 0); });
        break;
      case qov::MI_LET:
      case qov::MI_RPUT:
      case qov::MI_LPUT: {
        const auto* s = static_cast<const qov::MiStatement*>(r);
        // The name as written: 33 characters at most and a zero byte.
        int32_t n = s->length > 33 ? 33 : s->length;
        std::memcpy(f->assign_name, s->text, static_cast<size_t>(n));
        f->assign_name[n] = 0;
        f->assign_op = op;
        break;
      }
      case qov::MI_LETEND:
      case qov::MI_RPUTEND:
      case qov::MI_LPUTEND: {
        if (f->assign_op + 1 != op) {
          report(0, kMsgPairing, static_cast<int32_t>(f->instr_no));
          releaseReport(task, ms, f, 0);
          return errorEnd(task, ms, f);
        }
        const char* value = nullptr;
        int32_t vlen = 0;
        if (op == qov::MI_LPUTEND) {
          const auto* l = static_cast<const qov::MiLputEnd*>(r);
          value = l->text;
          vlen = l->value_length;
        } else {
          const auto* s = static_cast<const qov::MiStatement*>(r);
          value = s->text;
          vlen = s->length;
        }
        f->assign_op = 0;
        int32_t mode = op == qov::MI_LETEND ? 1 : op == qov::MI_RPUTEND ? 0 : 2;
        assignStatement(task, f->assign_name, value, vlen, mode);
        break;
      }
      case qov::MI_GLOBAL:
      case qov::MI_LOCAL:
        if (static_cast<const qov::MiStatement*>(r)->flag != 0)
          handBack(task, ms, f, r, [&] { yjglolo(task, nullptr, 1, op == qov::MI_GLOBAL ? 'G' : 'L'); });
        break;
      case qov::MI_SYMDEL:
        if (static_cast<const qov::MiStatement*>(r)->flag != 0)
          handBack(task, ms, f, r, [&] { yjsymdel(task, nullptr, 1); });
        break;
      case qov::MI_INPUT:
        handBack(task, ms, f, r, [&] {
          int32_t rc = yjinput(task, nullptr, 1);
          if (rc == 2) ytattn(task);
        });
        break;
      case qov::MI_SYSCALL:
        handBack(task, ms, f, r, [&] { yjsysc(task, nullptr, 1, 0); });
        break;
      case qov::MI_SYSEXEC:
        handBack(task, ms, f, r, [&] { yjsyse(task, nullptr, 1, 0); });
        break;
      case qov::MI_ABORT:
        handBack(task, ms, f, r, [&] { yjabort(task, 0, 1); });
        break;
      case qov::MI_COPY:
        result = textStatement(task, ms, f, "%copy", static_cast<const qov::MiStatement*>(r), &made);
        break;
      case qov::MI_MACDELETE:
        result = textStatement(task, ms, f, "%sysmacdelete", static_cast<const qov::MiStatement*>(r), &made);
        break;
      case qov::MI_WINDOW:
        result = textStatement(task, ms, f, "%window", static_cast<const qov::MiStatement*>(r), &made);
        break;
      case qov::MI_DISPLAY:
        result = textStatement(task, ms, f, "%display", static_cast<const qov::MiStatement*>(r), &made);
        break;
      case qov::MI_INCLUDE: {
        if (static_cast<const qov::MiStatement*>(r)->flag == 0) break;
        yjtosrc(task, r, ";", 1);
        yjinc(task, nullptr, 2, 0);
        yhseol(task->input);
        f->include_pending = 1;
        ytscmac(task->scanner, 1);
        stop = true;
        break;
      }
      case qov::MI_GOTOV: {
        const auto* s = static_cast<const qov::MiStatement*>(r);
        bool bad = false;
        std::string label = collect(task, s->text, s->length, 1, &bad);
        if (bad) f->abort_requested = 1;  // the macro ends after this instruction
        size_t blank = label.find(' ');
        std::string_view word = std::string_view(label).substr(0, blank);
        if (trace) report(0, 125, s->length, s->text, static_cast<int32_t>(word.size()), word.data());
        const LabelEntry* e = findLabel(f, word);
        if (!e) {
          report(0, 65, static_cast<int32_t>(label.size()), label.data(), static_cast<int32_t>(word.size()), word.data());
          return errorEnd(task, ms, f);
        }
        if (blank != std::string::npos) {
          std::string_view rest = std::string_view(label).substr(blank + 1);
          report(0, 64, static_cast<int32_t>(word.size()), word.data(), static_cast<int32_t>(rest.size()), rest.data());
          return errorEnd(task, ms, f);
        }
        jumpTo(task, f, e->instruction);
        break;
      }
      case qov::MI_LABEL:
        addLabel(task, f, static_cast<const qov::MiLabel*>(r));
        break;
      case qov::MI_DOITER:
        if (doIterative(task, ms, f, static_cast<const qov::MiDoIter*>(r)) != 0) return errorEnd(task, ms, f);
        break;
      case qov::MI_DOITEREND:
        if (doIterativeEnd(task, ms, f, static_cast<const qov::MiLoopEnd*>(r)) != 0) return errorEnd(task, ms, f);
        break;
      case qov::MI_DOWHILE:
      case qov::MI_DOUNTIL:
        if (doWhile(task, ms, f, static_cast<const qov::MiDoCond*>(r), op == qov::MI_DOUNTIL) != 0)
          return errorEnd(task, ms, f);
        break;
      case qov::MI_DOWHILEEND:
      case qov::MI_DOUNTILEND:
        if (doConditionEnd(task, ms, f, static_cast<const qov::MiLoopEnd*>(r), op == qov::MI_DOUNTILEND) != 0)
          return errorEnd(task, ms, f);
        break;
      case qov::MI_RETURN:
        writeReturnLine(task, ms, f);
        jumpTo(task, f, f->instr_count - 1);
        break;
      case qov::MI_MSTORECLEAR:
        yjsysmsc(task, nullptr, nullptr, 1);
        break;
      case qov::MI_LINE: {
        if (!ms->exec_file) break;
        const auto* l = static_cast<const qov::MiLine*>(r);
        writeExecLine(task, ms, l->flag + 2, l->first, l->last, &f->name);
        break;
      }
      default:
        return damaged(task, ms, f, op);
    }
    // The frame may have ended inside a handler (a task end unwinds past this point).
    // The next record of an image in memory is its index entry; fetchRecord does the rest.
    if (int64_t next = ++f->instr_no; inMemory(f) && next >= 1 && next < f->instr_count)
      f->record = static_cast<uint8_t*>(f->image) + static_cast<const int64_t*>(f->index)[next];
    else if (fetchRecord(task, ms, f) != 0)
      return errorEnd(task, ms, f);
    if (stop) return result;
    int32_t next = *static_cast<const int32_t*>(f->record);
    if (made > kTextLimit) return result;
    if (made > 0 && next != qov::MI_TEXT && next != qov::MI_LINE) return result;
    if (innermost(ms) != f) return result;
  }
}
