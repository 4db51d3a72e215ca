// yjeval: pushes the expression onto the scanner's input, reads it back token by token,
// parses it by operator precedence (operand and operator states over the host's two
// stacks), hands each reduction to a reducer, and checks and converts the final value.
#include <cstring>
#include <exception>

#include "frame/text.h"
#include "host/scanner.h"
#include "shell/invoke/eval.h"
#include "shell/invoke/eval_stacks.h"
#include "shell/symbols/nesting.h"
#include "shell/symbols/symtab.h"

using namespace qov;
using namespace qov::eval;

namespace {

constexpr uint32_t kPushExpression = kPushCopied | kPushResolve;  // 0x4020000

// The state of one evaluation while it reads its tokens.
struct Parse {
  ReduceCtx rc;
  Stacks& st;
  Token* tok;
  void* token_buffer;
  int32_t quote_depth;
  uint8_t open_q, close_q;  // quoting delimiters: quote_chars bytes 1 and 2
  bool default_ops;         // op_symbols spells the host's default operators
};

bool minOperator(const Parse& p) { return p.rc.ms->min_operator != 0; }

bool tokenEnds(const Token* t) { return t->kind == kTokEndInput || t->subkind == kSubEndMarker; }

bool functionLevelOpen(Parse& p) { return yjftop(p.rc.task) != 0; }

bool anyQuotingState(Parse& p) {
  for (int32_t k = 1; k <= 6; ++k)
    if (yjactiv(p.rc.task, k)) return true;
  return false;
}

// (A quoting state is active only inside an open function level.)
bool isOpenParen(Parse& p, const Token* t) {
  return t->length > 0 && t->text[0] == '(' && t->kind != kTokString && !functionLevelOpen(p);
}

bool isCloseParen(Parse& p, const Token* t) {
  return t->length > 0 && t->text[0] == ')' && t->kind != kTokString &&
         (!functionLevelOpen(p) || !anyQuotingState(p));
}

// Reads the next token; quoting delimiters in front of it are counted into the quoting
// depth and their blanks are added to its own.
void nexttok(Parse& p) {
  int32_t blanks = 0;
  yjdelta(p.rc.task, p.tok, p.token_buffer, 0);
  while (p.tok->kind == kTokQuoting && p.tok->length > 0 &&
         (static_cast<uint8_t>(p.tok->text[0]) == p.open_q ||
          static_cast<uint8_t>(p.tok->text[0]) == p.close_q)) {
    p.quote_depth += static_cast<uint8_t>(p.tok->text[0]) == p.open_q ? 1 : -1;
    blanks += p.tok->blanks;
    yjdelta(p.rc.task, p.tok, p.token_buffer, 0);
  }
  p.tok->blanks = static_cast<uint16_t>(p.tok->blanks + blanks);
}

int32_t lookup3(const char* word, const char* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const char* e = table + 3 * i;
    if (e[0] == word[0] && e[1] == word[1] && e[2] == word[2]) return i;
  }
  return -1;
}

bool inOpSymbols(const MacroState* ms, char c) {
  return std::memchr(ms->op_symbols, c, sizeof ms->op_symbols) != nullptr;
}

int32_t topOperator(Parse& p, int32_t* status) { return stackTop(p.rc.task, p.st.ops, status); }

// The operator test (yjisinfx, steps 1-4; step 5 with in_operand). Stores the code in
// p.st.code and returns whether the token is an operator.
bool yjisinfx(Parse& p, const Token* t, bool in_operand) {
  p.st.code = -1;
  if (t->length < 1 || t->length > 3 || tokenEnds(t)) return false;
  const MacroState* ms = p.rc.ms;
  char word[3] = {t->text[0], t->length > 1 ? t->text[1] : ' ', t->length > 2 ? t->text[2] : ' '};
  if (!std::memchr(ms->case_exempt_chars, word[0], sizeof ms->case_exempt_chars)) {
    const uint8_t* up = gcb()->upcase;
    for (char& c : word) c = static_cast<char>(up[static_cast<uint8_t>(c)]);
  }
  // No function level open (the usual case): no quoting state is active either.
  if (functionLevelOpen(p)) {
    if (yjactiv(p.rc.task, 5) || yjactiv(p.rc.task, 6)) return false;
    if ((yjactiv(p.rc.task, 3) || yjactiv(p.rc.task, 4)) && t->text[0] != '&') return false;
  }
  if (p.quote_depth != 0 && lookup3(word, mnemonics, 10) >= 0) return false;
  int32_t code = p.default_ops ? defaultOperatorCode(word) : lookup3(word, &ms->op_symbols[0][0], 27);
  if (code < 0 || (isIn(code) && !minOperator(p))) return false;
  if (in_operand && minOperator(p) && t->length == 1 && inOpSymbols(ms, t->text[0])) {
    int32_t status = 0, top = topOperator(p, &status);
    if (status == 0 && isIn(top)) return false;
  }
  p.st.code = code;
  return true;
}

// One reduction by the reducer of the flags.
int32_t reduce(Parse& p) {
  return (p.rc.flags & kEvalFloat) ? yjpopexf(p.rc, p.st) : yjpopexi(p.rc, p.st);
}

// A growing operand text in the pool.
struct OperandText {
  MemoryPool* pool;
  char* text = nullptr;
  int32_t length = 0, capacity = 0;
  ~OperandText() {
    if (text) freeText(pool, text);
  }
  char* release() {
    char* t = text;
    text = nullptr;
    return t;
  }
  void append(char c, int32_t count) {
    reserve(count);
    std::memset(text + length, c, static_cast<size_t>(count));
    length += count;
    text[length] = 0;
  }
  void append(const char* s, int32_t n) {
    reserve(n);
    std::memcpy(text + length, s, static_cast<size_t>(n));
    length += n;
    text[length] = 0;
  }
  void reserve(int32_t n) {
    if (text && length + n < capacity) return;
    int32_t want = capacity ? capacity : 64;
    while (want <= length + n) want *= 2;
    char* grown = newText(pool, want, qov::kPoolText);
    if (text) {
      std::memcpy(grown, text, static_cast<size_t>(length) + 1);
      freeText(pool, text);
    }
    text = grown;
    capacity = want;
  }
};

// Operand state (step 5): prefix operators are pushed, then one operand is collected and
// pushed. The current token afterwards is the one that ended the operand.
void operandState(Parse& p) {
  for (;;) {
    if (tokenEnds(p.tok)) break;
    char prefix = 0;
    if (p.tok->length == 3 && yjisinfx(p, p.tok, false) && p.st.code == kOpNotM)
      prefix = p.rc.ms->not_char;
    else if (p.tok->length == 1)
      prefix = p.tok->text[0];
    if (!prefix) break;
    bool in_prefix = std::memchr(p.rc.ms->prefix_chars, prefix, 4) != nullptr;
    if (in_prefix && minOperator(p)) {
      int32_t status = 0, top = topOperator(p, &status);
      if (status == 0 && isIn(top)) in_prefix = false;
    }
    bool open = isOpenParen(p, p.tok);
    if (!in_prefix && !open) break;
    int32_t code = open && prefix == '(' ? kOpParen
                   : prefix == '-'       ? kOpMinus
                   : prefix == '+'       ? kOpPlus
                                         : kOpNot;
    stackPushCode(p.rc.task, &p.st.ops, code);
    nexttok(p);
  }
  OperandText operand{p.rc.pool};
  if (!tokenEnds(p.tok) && !yjisinfx(p, p.tok, false) && !isCloseParen(p, p.tok) &&
      !isOpenParen(p, p.tok)) {
    p.tok->blanks = 0;
    for (;;) {
      yjundlt(p.rc.task, p.tok);
      operand.append(' ', p.tok->blanks);
      if (p.tok->kind != kTokQuoting) operand.append(p.tok->text, p.tok->length);
      nexttok(p);
      if (tokenEnds(p.tok) || yjisinfx(p, p.tok, true) || isCloseParen(p, p.tok)) break;
    }
  }
  if (!operand.text || wzstrip(operand.text, operand.length) == 0) operand.append(' ', 1);
  stackPushText(p.rc.task, &p.st.args, operand.text);
  operand.release();
}

// Writes 157/71 and gives the status of an unbalanced closing parenthesis.
int32_t unbalanced(Parse& p) {
  reportExpression(p.rc, 71);
  yyesxc(kErrorStatus);
  return kFailReported;
}

// Reduces while the operator on top binds at least as tightly as precedence prec.
int32_t reduceWhile(Parse& p, int32_t prec) {
  for (;;) {
    int32_t status = 0, top = topOperator(p, &status);
    if (status != 0 || top == kOpParen || prec > precs[top] || prec == 7) return 0;
    if (int32_t rc = reduce(p); rc != 0) return rc;
  }
}

// The operand and operator states until the end of the input or a failure.
int32_t parse(Parse& p) {
  for (;;) {
    operandState(p);
    for (;;) {  // operator state
      if (yjisinfx(p, p.tok, false)) {
        int32_t code = p.st.code;
        if (int32_t rc = reduceWhile(p, precs[code]); rc != 0) return rc;
        stackPushCode(p.rc.task, &p.st.ops, code);
        nexttok(p);
        break;
      }
      if (tokenEnds(p.tok)) return reduceWhile(p, -9999);
      for (;;) {  // a closing parenthesis
        int32_t status = 0, top = topOperator(p, &status);
        if (status != 0) return unbalanced(p);
        if (top == kOpParen) break;
        if (int32_t rc = reduce(p); rc != 0) return rc;
      }
      int32_t status = 0;
      stackPopCode(p.rc.task, p.st.ops, &status);
      if (status != 0) return unbalanced(p);
      nexttok(p);
    }
  }
}

bool isDecimalDigit(char c) { return gcb()->char_class[static_cast<uint8_t>(c)] & kClassDigit; }

int32_t badValue(ReduceCtx& rc) {
  if (!(rc.flags & kEvalQuiet)) {
    reportExpression(rc, 23);
    yyesxc(kErrorStatus);
  }
  return kFailReported;
}

int32_t codeHandling(ReduceCtx& rc, int32_t code) {
  if (code == kNumberTooLarge) {
    ypmrlog(kSet, (rc.flags & kEvalFloat) ? kMsgFloatTooLarge : 159);
    yyesxc(kErrorStatus);
    return kFailArith;
  }
  return badValue(rc);
}

// Conversion (step 9e) of a number text into the request's result.
int32_t convert(ReduceCtx& rc) {
  EvalRequest* r = rc.request;
  if (!(rc.flags & kConvMask)) return 0;
  double value = 0;
  if (int32_t code = wzifmn(r->result_length, 0, r->result, &value, 8); code != 0)
    return codeHandling(rc, code);
  int32_t width = procconv(rc, &value, rc.flags);
  int32_t length = 0;
  char* text = numberText(rc.pool, value, width, &length);
  freeText(rc.pool, r->result);
  r->result = text;
  r->result_length = static_cast<uint16_t>(length);
  return 0;
}

// The final check and conversion of the result text (step 9).
int32_t finalCheck(ReduceCtx& rc, const Stacks& st) {
  EvalRequest* r = rc.request;
  uint32_t flags = rc.flags;
  if (st.reductions > 0 && !(flags & kConvMask)) {
    // A floating result was carried with every digit; it is shown as a number is shown.
    double value = 0;
    if ((flags & kEvalFloat) && wzifmn(r->result_length, 0, r->result, &value, 8) == 0 &&
        !eval::isMissing(value)) {
      int32_t length = 0;
      char* text = numberText(rc.pool, value, 32, &length);
      freeText(rc.pool, r->result);
      r->result = text;
      r->result_length = static_cast<uint16_t>(length);
    }
    return 0;
  }
  int32_t length = r->result_length;
  char* text = r->result;
  if (length >= 2 && isDecimalDigit(text[0]) && (text[length - 1] == 'X' || text[length - 1] == 'x')) {
    uint16_t n = r->result_length;
    int32_t code = yjevhex(&r->result, &n);
    if (code == kFailMemory) ytnomem(rc.task);
    if (code == 1) return kFailReported;
    if (code != 0) return badValue(rc);
    r->result_length = n;
    return convert(rc);
  }
  if (flags & kEvalInteger) {
    int64_t value = 0;
    int32_t used = 0;
    if (int32_t code = wzrmchr(text, length, 1, &value, &used); code != 0)
      return codeHandling(rc, code);
    if (used < length) return badValue(rc);
    return convert(rc);
  }
  if (length > 2 && std::strchr("DdTt", text[length - 1])) {
    int32_t n = length;
    int32_t code = yjevdt(rc, &r->result, &n);
    if (code == 2) return badValue(rc);
    r->result_length = static_cast<uint16_t>(n);
  }
  double value = 0;
  if (int32_t code = wzifmn(r->result_length, 0, r->result, &value, 8); code != 0)
    return codeHandling(rc, code);
  return convert(rc);
}

// Keeps eval_depth, the stacks and the token object right on every way out, a task end
// included: the kept stacks go back into the state block (pushing may have moved them),
// private ones are freed.
struct EvaluationScope {
  TaskCtx* task;
  MacroState* ms;
  Stacks& st;
  bool kept;
  Token* tok = nullptr;
  uint8_t discard = 0;  // the scanner's discard mode, off while the expression is read
  EvalRequest* request = nullptr;
  ~EvaluationScope() {
    if (task->state) task->state->discard = discard;
    if (std::uncaught_exceptions() > 0) {  // the task ends here: the texts in hand go
      MemoryPool* pool = symtab::envPool(task->env);
      for (int32_t pop_status = 0;;) {
        char* left = stackPopText(task, st.args, &pop_status);
        if (pop_status != 0) break;
        freeText(pool, left);
      }
      if (request) {
        freeText(pool, request->text);
        freeText(pool, request->result);
        request->text = request->result = nullptr;
      }
    }
    if (tok) ytokfr(task, tok);
    if (kept) {
      ms->eval_op_stack = st.ops;
      ms->eval_arg_stack = st.args;
    } else {
      stackFree(task, st.ops);
      stackFree(task, st.args);
    }
    --ms->eval_depth;
  }
};

}  // namespace

int32_t yjeval(TaskCtx* task, EvalRequest* request, void* token_buffer, int32_t flags_in) {
  uint32_t flags = static_cast<uint32_t>(flags_in);
  request->result = nullptr;
  request->result_length = 0;
  MacroState* ms = task && task->env ? macroStateOf(task->env) : nullptr;
  if (!ms) return kFailInternal;
  MemoryPool* pool = symtab::envPool(task->env);
  ReduceCtx rc{task, ms, pool, request, flags};
  if (request->length > kMaxText) {
    ypmrlog(kSet, kMsgTooLong, static_cast<int32_t>(request->length));
    yyesxc(kErrorStatus);
    freeText(pool, request->text);
    request->text = nullptr;
    request->length = 0;
    return kFailReported;
  }

  if (!symtab::nestingFits(ms->eval_depth)) symtab::nestingTooDeep("Evaluations");
  if (evaluatePlain(task, ms, pool, request, flags)) return 0;

  // The stacks: the kept pair for the outermost evaluation, a private pair when nested.
  Stacks st{nullptr, nullptr, 0, -1};
  bool kept = ms->eval_depth == 0;
  if (kept && ms->eval_op_stack) {
    st.ops = ms->eval_op_stack;
    st.args = ms->eval_arg_stack;
    stackClean(task, st.ops);
    stackClean(task, st.args);
  } else {
    st.ops = stackCreate(task, kOperatorStack);
    st.args = stackCreate(task, kOperandStack);
    if (!st.ops || !st.args) ytnomem(task);
  }
  ++ms->eval_depth;
  EvaluationScope scope{task, ms, st, kept};
  scope.request = request;
  scope.tok = ytokal(task, 0, 0, nullptr, 0, 0);
  if (task->state) {
    scope.discard = task->state->discard;
    task->state->discard = 0;
  }

  // The expression with one blank more, pushed to be resolved and read back.
  int32_t length = request->length;
  char* text = newText(pool, length + 2, qov::kPoolText);
  if (length > 0) std::memcpy(text, request->text, static_cast<size_t>(length));
  text[length] = ' ';
  text[length + 1] = 0;
  freeText(pool, request->text);
  request->text = text;
  request->length = static_cast<uint16_t>(length + 1);
  int32_t depth = yjcrel2(task, text, length + 1, kPushExpression, 1) - 1;

  const uint8_t* qc = ms->quote_chars;
  Parse p{rc, st, scope.tok, token_buffer, 0, qc ? qc[1] : uint8_t{0}, qc ? qc[2] : uint8_t{0},
          defaultOperators(ms)};
  nexttok(p);
  int32_t status = 0;
  if (tokenEnds(p.tok)) {
    if (!(flags & kEvalNoEmptyMsg)) ypmrlog(kSet, (flags & kEvalFloat) ? 231 : 73);
    yyesxc(kErrorStatus);
    status = kFailReported;
  } else {
    status = parse(p);
  }

  // Finish: the rest of the input is read and dropped, then the pushed level.
  while (!tokenEnds(p.tok)) nexttok(p);
  for (int32_t left = yhsdl(task); left > depth;) {
    int32_t next = yhsdl(task);
    if (next >= left) break;
    left = next;
  }
  if (status == 0) {
    int32_t pop_status = 0;
    char* result = stackPopText(task, st.args, &pop_status);
    if (pop_status != 0 || !result) {
      status = badValue(rc);
    } else {
      int32_t n = wzstlen(result);
      if (n > kMaxText) {  // refused even in quiet mode: no length field holds it
        ypmrlog(kSet, kMsgTooLong, n);
        yyesxc(kErrorStatus);
        freeText(pool, result);
        status = kFailReported;
      } else {
        request->result = result;
        request->result_length = static_cast<uint16_t>(n);
        status = finalCheck(rc, st);
      }
    }
  }
  if (status != 0 && !(flags & kEvalQuiet)) {
    if (ExecFrame* ring = ms->frame_ring) ring->prev->abort_requested = 1;
    freeText(pool, request->result);
    request->result = newText(pool, 64, qov::kPoolText);
    request->result[0] = 0;
    request->result_length = 0;
  }

  // Clean-up: operands left and the expression text (the scope does the rest).
  for (int32_t pop_status = 0;;) {
    char* left = stackPopText(task, st.args, &pop_status);
    if (pop_status != 0) break;
    freeText(pool, left);
  }
  freeText(pool, request->text);
  request->text = nullptr;
  request->length = 0;
  return status;
}
