// The control statements of a definition: %IF with its %THEN and %ELSE clauses, the four
// forms of %DO and %END, and %GOTO. They keep the control stack and register every jump
// whose target is still open in the branch-pending table; %MEND patches the targets.
#include <cstring>
#include <string>

#include "shell/compiler/compile.h"
#include "shell/compiler/keywords.h"

namespace oc {
namespace {

using qov::ControlEntry;

// The head of 8 bytes and the entries of 40 bytes form one block that moves when it grows, so an
// entry pointer is valid only until the next push. Callers check beforehand that the control stack
// exists. The new entry is zeroed, which leaves its form and spare at 0 until a statement sets
// them.
ControlEntry* push(TaskCtx* task, MacroState* ms, char kind) {
  qov::TableHead* h = head(ms->control_stack);
  if (h->count >= h->capacity) {
    int32_t cap = h->capacity * 2;
    // Doubling from 4 to 8 entries allocates 8 + 8 * 40 = 328 bytes and copies 8 + 4 * 40 = 168.
    // The copy takes the head along, so the count carries over and only the capacity has to be
    // corrected.
    void* fresh = compileAlloc(task, 8 + int64_t{cap} * 40);
    std::memcpy(fresh, ms->control_stack, 8 + static_cast<size_t>(h->count) * 40);
    compileFree(task->env, ms->control_stack, 8 + int64_t{h->capacity} * 40);
    ms->control_stack = fresh;
    h = head(fresh);
    h->capacity = cap;
  }
  ControlEntry* e = &entries<ControlEntry>(ms->control_stack)[h->count++];
  std::memset(e, 0, sizeof *e);
  e->kind = kind;
  return e;
}

void pop(MacroState* ms) {
  if (ms->control_stack && head(ms->control_stack)->count > 0) --head(ms->control_stack)->count;
}

// The definition fails with the statement's message.
void statementFails(TaskCtx* task, MacroState* ms, Token* t, int32_t number) {
  report(0, number);
  definitionFails(ms);
  yyesxc(kErrorStatus);
  // When the failing token is already the semicolon or the input's end, the statement is used up
  // and a discard would swallow the next one.
  if (!t || (!isChar(t, ';') && !endOfInput(t))) yjdr(task, 0);
}

// Pushes the text of the tokens read back, spacing kept, so they are read again.
void pushBack(TaskCtx* task, std::initializer_list<const Token*> tokens) {
  std::string again;
  for (const Token* t : tokens) {
    if (endOfInput(t)) break;
    // Each token's blank count goes in front of it: a "/" and an "x" with one blank between them
    // go back as "/ x" and read the same the second time.
    again.append(t->blanks, ' ');
    again.append(text(t));
  }
  if (!again.empty()) yjcrel2(task, again.data(), len(again), qov::kPushBack, 1);
}

// Skips the comment statements and /* */ comments that stand before a %ELSE.
void skipComments(TaskCtx* task) {
  for (;;) {
    if (yjlooka(task, "*", 1, 1, 0, nullptr, 0, 0)) {
      TokenGuard t(task);
      yjdelne(task, t.get(), nullptr, 3);  // the "%": the discard reads from the "*"
      yjdr(task, 0);
      continue;
    }
    TokenGuard a(task), b(task);
    {
      CollectOff off(task);
      yjdelta(task, a.get(), nullptr, 3);
      if (isChar(a.get(), '/')) yjdelta(task, b.get(), nullptr, 3);
    }
    // Only an adjacent "/" and "*" open a comment; blanks in front of the "/" do not matter.
    if (isChar(a.get(), '/') && isChar(b.get(), '*') && b->blanks == 0) {
      yjdr2(task);
      continue;
    }
    // The second token was read only after a "/", so only then does it go back too. The text has
    // to be restored because clauseEnds looks for %ELSE in it next.
    if (isChar(a.get(), '/')) pushBack(task, {a.get(), b.get()});
    else pushBack(task, {a.get()});
    return;
  }
}

// Emits a record built in a local buffer (or allocated past 192 bytes).
class Record {
 public:
  Record(TaskCtx* task, int64_t length) : task_(task), length_(length) {
    p_ = length <= qov::kLocalRecordLimit ? local_ : static_cast<char*>(compileAlloc(task, length));
    // Zeroing gives a defined value to the bytes that no put() or text() reaches, such as the
    // padding behind the text.
    std::memset(p_, 0, static_cast<size_t>(length));
  }
  ~Record() {
    if (p_ != local_) compileFree(task_->env, p_, length_);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  // Copying bytes lets a field stand at any offset, aligned or not. The length given to the
  // constructor must cover each offset plus its field.
  template <typename T>
  void put(size_t at, T v) { std::memcpy(p_ + at, &v, sizeof v); }
  void text(size_t at, std::string_view t) { std::memcpy(p_ + at, t.data(), t.size()); }
  int32_t emit() { return yjinst(task_, p_, static_cast<int32_t>(length_)); }

 private:
  TaskCtx* task_;
  int64_t length_;
  alignas(8) char local_[qov::kLocalRecordLimit];
  char* p_;
};

// The end of a %THEN clause (then) or of a %ELSE clause, cascading to the enclosing %IFs.
void clauseEnds(TaskCtx* task, MacroState* ms, bool then) {
  // One semicolon can end several clauses: in %if a %then %if b %then x; it closes the inner %IF
  // and then the outer one. Each round settles the innermost %IF and pops it, and goes on while
  // another %IF directly encloses it. A %DO on top stops the cascade.
  for (;;) {
    ControlEntry* e = topEntry(ms);
    if (!e || e->kind != 'I') return;
    if (then) {
      // This jump leads from the end of the %THEN clause past a %ELSE clause. Its target is
      // unknown until that clause ends, so it starts as -1 and pending keeps the key under which
      // it is filled.
      qov::MiBranch jump{qov::MI_JUMP, 0, -1, 0, {}};
      yjinst(task, &jump, sizeof jump);
      e = topEntry(ms);
      e->pending = ms->instr_number;
      yjbpent(task->env, ms->branch_pending, ms->instr_number);
      // A false condition lands just behind the jump: with the jump at 12 the target becomes 13,
      // the start of the %ELSE clause or of whatever follows.
      yjbpfil(ms->branch_pending, e->anchor, ms->instr_number + 1);
      skipComments(task);
      task->state->then_pending = 0;
      // With a %ELSE ahead the entry stays on the stack; yjelsex finds it again with pending set
      // and closes it.
      if (yjlooka(task, "ELSE", 4, 1, 0, nullptr, 0, 0)) return;  // the dispatcher goes on
      yjbpfil(ms->branch_pending, e->pending, ms->instr_number + 1);
    } else {
      // Pending text still belongs to the %ELSE clause, so it must become an instruction before
      // the number behind it is taken as the target.
      flushPending(task);
      yjbpfil(ms->branch_pending, e->pending, ms->instr_number + 1);
    }
    pop(ms);
    ControlEntry* up = topEntry(ms);
    if (!up || up->kind != 'I') return;
    // A pending of -1 says that the enclosing %IF is still in its %THEN clause. Another value is
    // the key of its jump, so its %ELSE clause is what ends here.
    then = up->pending == -1;
  }
}

// Words that a %GOTO label may hold after a percent sign: the macro functions.
bool isFunctionKeyword(int32_t code) {
  static constexpr int32_t kFunctions[] = {
      kwEVAL, kwSTR, kwNRSTR, kwQUOTE, kwBQUOTE, kwNRQUOTE, kwNRBQUOTE, kwUNQUOTE, kwLENGTH,
      kwINDEX, kwSUBSTR, kwSCAN, kwUPCASE, kwSYSFUNC, kwSUPERQ, kwQSUBSTR, kwQSCAN, kwQUPCASE,
      kwQSYSFUNC, kwSYSGET, kwSYSEVALF, kwSYMEXIST, kwSYMLOCAL, kwSYMGLOBL, kwKLENGTH, kwKINDEX,
      kwKSUBSTR, kwKSCAN, kwKUPCASE, kwKCMPRES, kwKLEFT, kwQKSUBSTR, kwQKSCAN, kwQKUPCASE,
      kwQKCMPRES, kwQKLEFT, kwSYSMEXECDEPTH, kwSYSMEXECNAME, kwSYSMSTORECLEAR, kwSYSMACEXEC,
      kwSYSMACEXIST};
  for (int32_t f : kFunctions)
    if (f == code) return true;
  return false;
}

}  // namespace
}  // namespace oc

using namespace oc;

int32_t matching_if(qov::EnvCtx* env) {
  MacroState* ms = symtab::nearestState(env);
  qov::ControlEntry* e = ms ? topEntry(ms) : nullptr;
  return e && e->kind == 'I' ? 1 : 0;
}

int32_t yjif(qov::TaskCtx* task, void*, void*, void*) {
  MacroState* ms = macroState(task);
  qov::EvalRequest cond{};
  yjevstr(task, &cond, nullptr, 0);
  std::string_view c(cond.text ? cond.text : "", cond.length);
  // The flush can add an instruction, so it has to come before instr_number is used for the anchor
  // below.
  flushPending(task);
  task->state->text_collect = 1;
  if (!ms->control_stack) {
    freeEnvText(task, cond.text);
    return 0;
  }
  qov::ControlEntry* e = push(task, ms, 'I');
  e->anchor = ms->instr_number + 2;
  e->pending = -1;
  yjbpent(task->env, ms->branch_pending, e->anchor);
  // The opcode is at 0, the open target at 8, the length at 16 and the text from 20. A condition
  // of 3 characters makes a record of 27 bytes, the last 4 of them zero.
  Record r(task, len(c) + 24);
  r.put<int32_t>(0, qov::MI_IF);
  r.put<int64_t>(8, -1);
  r.put<int32_t>(16, len(c));
  r.text(20, c);
  r.emit();
  freeEnvText(task, cond.text);
  return 0;
}

int32_t yjthenx(qov::TaskCtx* task, qov::Token*) {
  clauseEnds(task, macroState(task), true);
  return 0;
}

int32_t yjelsex(qov::TaskCtx* task, qov::Token*, void*, void*) {
  clauseEnds(task, macroState(task), false);
  return 0;
}

int32_t yjdo(qov::TaskCtx* task, void*, void*, void*) {
  MacroState* ms = macroState(task);
  if (!ms->control_stack) return 0;
  flushPending(task);
  qov::ControlEntry* e = push(task, ms, 'D');
  // For a %DO the anchor holds the loop's number, not a jump key as for an %IF. The loop's start
  // and end records both carry it, cut to 16 bits.
  e->anchor = ++ms->loop_id_counter;
  auto loop_id = static_cast<int16_t>(e->anchor);
  TokenGuard t(task);
  if (yjlooka(task, ";", 1, -1, 0, nullptr, 0, 0)) {
    e->form = qov::kDoSimple;
    yjdelne(task, t.get(), nullptr, 3);
    yjemtlno(task->env, ms->def_line_span, 0, 0);
    yjsemi(task, t.get());
    return 0;
  }
  bool is_while = yjlooka(task, "WHILE", 5, 1, 0, nullptr, 0, 0) != 0;
  bool is_until = !is_while && yjlooka(task, "UNTIL", 5, 1, 0, nullptr, 0, 0) != 0;
  e->form = is_while ? qov::kDoWhile : is_until ? qov::kDoUntil : qov::kDoIterative;
  // yjend fills this key with the instruction behind the loop's end record. The simple %DO has
  // returned above, as it has no jump to leave by.
  e->pending = ms->instr_number + 2;
  yjbpent(task->env, ms->branch_pending, e->pending);
  if (is_while || is_until) {
    yjdelne(task, t.get(), nullptr, 3);  // "%"
    yjdelne(task, t.get(), nullptr, 3);  // WHILE or UNTIL
    yjdelne(task, t.get(), nullptr, 3);
    if (!isChar(t.get(), '(')) {
      // The entry stays pushed after this failure, so the %END that belongs to the statement still
      // finds its %DO.
      statementFails(task, ms, t.get(), 74);
      return 0;
    }
    qov::EvalRequest cond{};
    yjevstr(task, &cond, nullptr, 1);
    std::string_view c(cond.text ? cond.text : "", cond.length);
    Record r(task, len(c) + 24);
    r.put<int32_t>(0, is_while ? qov::MI_DOWHILE : qov::MI_DOUNTIL);
    r.put<int32_t>(16, len(c));
    r.put<int16_t>(20, loop_id);
    r.text(22, c);
    r.emit();
    freeEnvText(task, cond.text);
    yjdelne(task, t.get(), nullptr, 3);
    if (!isChar(t.get(), ';')) {
      statementFails(task, ms, t.get(), 75);
      return 0;
    }
    yjsemi(task, t.get());
    return 0;
  }
  // %DO variable = start %TO stop [%BY increment];
  std::string var, start, stop, by = "1";
  // Blanks between the tokens of the name are kept, but those before its first token and before
  // the "=" are dropped.
  bool first = true;
  for (;;) {
    yjdelta(task, t.get(), nullptr, 2);
    if (endOfInput(t.get()) || isChar(t.get(), '=')) break;
    if (t->kind == qov::kTokEndStatement) {
      statementFails(task, ms, t.get(), 92);
      return 0;
    }
    if (!first) var.append(t->blanks, ' ');
    var.append(text(t.get()));
    first = false;
  }
  qov::ScannerState* st = task->state;
  uint8_t saved = st->evstr_byte;
  st->evstr_byte = 0;
  // Reads a bound up to "%" word (TO or BY) or the statement's end; the word found, or "".
  auto bound = [&](std::string* out, std::initializer_list<const char*> words) -> std::string {
    bool lead = true;
    for (;;) {
      yjdelta(task, t.get(), nullptr, 2);
      if (endsStatement(t.get())) return ";";
      // A percent sign ends the bound only before one of the given words. In %do i = 1 %to
      // %eval(&n+1) the function call therefore stays in the stop text.
      if (isChar(t.get(), '%')) {
        for (const char* w : words)
          if (yjlooka(task, w, static_cast<int32_t>(std::strlen(w)), 0, t->blanks, nullptr, 0, 0)) {
            yjdelne(task, t.get(), nullptr, 3);  // "%"
            yjdelne(task, t.get(), nullptr, 3);  // the word
            return w;
          }
        yjdelta(task, t.get(), nullptr, 3);  // the "%" put back by the look-ahead
      }
      if (!lead) out->append(t->blanks, ' ');
      out->append(text(t.get()));
      lead = false;
    }
  };
  if (bound(&start, {"TO"}) != "TO") {
    st->evstr_byte = saved;
    statementFails(task, ms, t.get(), 69);
    return 0;
  }
  // Without %BY the increment stays "1". With it the default is cleared first, or %by 2 would give
  // "12"; the empty word list then lets the value run to the statement's end.
  if (bound(&stop, {"BY"}) == "BY") {
    by.clear();
    bound(&by, {});
  }
  st->evstr_byte = saved;
  int64_t total = len(var) + len(start) + len(stop) + len(by);
  // Four lengths and the loop number come first, then the texts back to back from 34. For %do i =
  // 1 %to 10 they start at 34, 35, 36 and 38, their total is 5 and the record has 45 bytes.
  Record r(task, total + 40);
  r.put<int32_t>(0, qov::MI_DOITER);
  r.put<int64_t>(8, -1);
  r.put<int32_t>(16, len(var));
  r.put<int32_t>(20, len(start));
  r.put<int32_t>(24, len(stop));
  r.put<int32_t>(28, len(by));
  r.put<int16_t>(32, loop_id);
  r.text(34, var);
  r.text(34 + var.size(), start);
  r.text(34 + var.size() + start.size(), stop);
  r.text(34 + var.size() + start.size() + stop.size(), by);
  r.emit();
  yjsemi(task, t.get());
  return 0;
}

int32_t yjend(qov::TaskCtx* task, void*, void*) {
  MacroState* ms = macroState(task);
  qov::ControlEntry* e = topEntry(ms);
  if (e && e->kind == 'D') {
    // The entry is copied because its slot is free for the next push once it is popped.
    qov::ControlEntry d = *e;
    pop(ms);
    if (d.form == qov::kDoSimple) {
      flushPending(task);
      yjemtlno(task->env, ms->def_line_span, 0, 0);
    } else {
      int32_t op = d.form == qov::kDoIterative ? qov::MI_DOITEREND : d.form == qov::kDoWhile ? qov::MI_DOWHILEEND : qov::MI_DOUNTILEND;
      qov::MiLoopEnd rec{op, static_cast<int16_t>(d.anchor), 0};
      yjinst(task, &rec, sizeof rec);
      yjbpfil(ms->branch_pending, d.pending, ms->instr_number + 1);
    }
  } else {
    report(kErrorStatus, 40);
    ++ms->def_errors;
  }
  TokenGuard t(task);
  bool extra = false;
  for (;;) {
    yjdelne(task, t.get(), nullptr, 3);
    if (endsStatement(t.get())) break;
    extra = true;
  }
  if (extra) report(0, 41);
  yjsemi(task, t.get());
  return 0;
}

int32_t yjgoto(qov::TaskCtx* task, void*, int32_t go) {
  MacroState* ms = macroState(task);
  TokenGuard t(task);
  ms->goto_used = 1;
  if (go) {
    yjnext(task, t.get(), nullptr, 3);
    if (!sameWord(text(t.get()), "TO")) {
      statementFails(task, ms, t.get(), 146);
      return 0;
    }
  }
  std::string label;
  bool first = true;
  TokenGuard w(task);
  // The semicolon may arrive in t or, right after a percent sign, in w; ender names the one that
  // yjsemi gets.
  Token* ender = t.get();
  for (;;) {
    yjdelne(task, t.get(), nullptr, 2);
    if (endsStatement(t.get())) break;
    if (!first) label.append(t->blanks, ' ');
    first = false;
    label.append(text(t.get()));
    if (isChar(t.get(), '%')) {
      yjdelne(task, w.get(), nullptr, 3);
      int32_t code = keywordCode(text(w.get()));
      // A function may build part of a label, but a statement word such as %LET cannot, so it
      // fails the definition.
      if (code >= 0 && !isFunctionKeyword(code)) {
        report(0, 157, static_cast<int32_t>(w->length), w->text);
        definitionFails(ms);
        yyesxc(kErrorStatus);
        if (!endsStatement(w.get())) yjdr(task, 0);
        return 0;
      }
      if (endsStatement(w.get())) {
        ender = w.get();
        break;
      }
      label.append(w->blanks, ' ');
      label.append(text(w.get()));
    }
  }
  if (keywordCode(label) >= 0) {
    report(0, 157, len(label), label.data());
    definitionFails(ms);
    yyesxc(kErrorStatus);
    yjsemi(task, ender);
    return 0;
  }
  if (label.empty()) {
    report(0, 60);
    definitionFails(ms);
    yyesxc(kErrorStatus);
    ++ms->def_errors;
    yjsemi(task, ender);
    return 0;
  }
  // A label such as &next is known only when the macro runs, so it is flagged 1; a plain label
  // such as done gets 0.
  int32_t computed = label.find_first_of("&%") != std::string::npos ? 1 : 0;
  if (computed) ms->computed_goto = 1;
  emitStatement(task, qov::MI_GOTOV, label, 0, computed);
  yjsemi(task, ender);
  return 0;
}
