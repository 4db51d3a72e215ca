// The reducers of the evaluator: one operator of the integer reducer (yjpopexi, %EVAL) or
// the floating reducer (yjpopexf, %SYSEVALF) with operand classification, IN lists (yjin),
// date and time literals (yjevdt), the %SYSEVALF conversion (procconv), the arithmetic-trap
// callback yjmath, and the pool texts and messages they share with yjeval.
#include <charconv>
#include <cmath>
#include <cstring>

#include "frame/text.h"
#include "shell/invoke/eval.h"
#include "shell/invoke/eval_stacks.h"
#include "shell/symbols/symtab.h"

using namespace qov;
using namespace qov::eval;

namespace qov::eval {

char* newText(MemoryPool* pool, int32_t capacity, int32_t flags) {
  return static_cast<char*>(symtab::allocOrEnd(pool, static_cast<uint64_t>(capacity), flags));
}

char* copyText(MemoryPool* pool, const char* text, int32_t length) {
  return symtab::copyText(pool, text, length, qov::kPoolText);
}

void freeText(MemoryPool* pool, char* text) {
  if (text) vmfree_handler(pool, text, 0, qov::kFreeUnsized);
}

char* numberText(MemoryPool* pool, double value, int32_t width, int32_t* length) {
  char* text = newText(pool, width + 1, qov::kPoolTextZeroed);
  if (zfmt(&value, 8, 99, width, text) != 0) std::memset(text, ' ', static_cast<size_t>(width));
  *length = wzstjus(text, width, 'L');
  text[*length] = 0;
  return text;
}

// A message of set 157 with a text of the request, macro quoting removed.
static void reportText(ReduceCtx& rc, int32_t number, const char* text, int32_t length) {
  char* copy = copyText(rc.pool, text, length);
  int32_t n = length;
  yjundls(copy, length, &n);
  ypmrlog(kSet, number, n, copy);
  freeText(rc.pool, copy);
}

void reportExpression(ReduceCtx& rc, int32_t number) {
  EvalRequest* r = rc.request;
  int32_t length = r->text ? r->length : 0;
  while (length > 0 && r->text[length - 1] == ' ') --length;  // the blank yjeval added
  reportText(rc, number, r->text ? r->text : "", length);
}

}  // namespace qov::eval

namespace {

// One popped operand and how it classifies.
struct Operand {
  char* text = nullptr;
  int32_t length = 0;
  bool number = false;   // integer (integer reducer) or number (floating reducer)
  bool missing = false;  // floating: the missing value
  int64_t ivalue = 0;
  double fvalue = 0;
};

// The operator and its operands as popped; frees the operand texts when it goes.
struct Reduction {
  ReduceCtx& rc;
  int32_t code = -1;
  Operand left, right;  // a unary operator has only left
  ~Reduction() {
    freeText(rc.pool, left.text);
    freeText(rc.pool, right.text);
  }
};

bool allBlank(const Operand& o) { return !o.text || wzstrip(o.text, o.length) == 0; }

bool classIs(char c, uint8_t bits) { return gcb()->char_class[static_cast<uint8_t>(c)] & bits; }

// A hexadecimal literal: a decimal digit first, hexadecimal digits, "X" or "x" last.
// Returns 1 when text is one (converted into *value), 0 when it is not, -1 when its value
// is too large for the caller's type (integer only).
int32_t hexLiteral(char* text, int32_t length, double* value) {
  if (length < 2 || (text[length - 1] != 'X' && text[length - 1] != 'x')) return 0;
  if (!classIs(text[0], kClassDigit)) return 0;
  for (int32_t i = 0; i < length - 1; ++i)
    if (!classIs(text[i], kClassDigit | kClassHexDigit)) return 0;
  char last = text[length - 1];
  text[length - 1] = 0;
  int32_t rc = wzifmhc(text, length - 1, 8, 0, value);
  text[length - 1] = last;
  return rc == 0 ? 1 : 0;
}

// The magnitude 2**63: a double at or above it has no int64.
constexpr double kTwo63 = 9223372036854775808.0;

// A hexadecimal literal read exactly as a 64-bit integer (a double drops the low digits of
// values past 2**53): 1 with *value set, 0 when text is no literal, -1 past the int64 range.
int32_t hexInteger(char* text, int32_t length, int64_t* value) {
  double ignored = 0;
  if (hexLiteral(text, length, &ignored) != 1) return 0;
  uint64_t v = 0;
  for (int32_t i = 0; i < length - 1; ++i) {
    char c = text[i];
    uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
    if (v > (static_cast<uint64_t>(INT64_MAX) >> 4)) return -1;
    v = (v << 4) | digit;
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return -1;
  *value = static_cast<int64_t>(v);
  return 1;
}

void overflowMessage(ReduceCtx& rc, bool set_status) {
  ypmrlog(kSet, (rc.flags & kEvalFloat) ? kMsgFloatTooLarge : 159);
  if (set_status) yyesxc(kErrorStatus);
}

// Integer classification; 0, or kFailArith after 157/159.
int32_t cnvt2int(ReduceCtx& rc, Operand& o) {
  if (allBlank(o) || std::memchr(o.text, '.', static_cast<size_t>(o.length))) return 0;
  if (o.text[o.length - 1] == 'X' || o.text[o.length - 1] == 'x') {
    int64_t exact = 0;
    int32_t hex = hexInteger(o.text, o.length, &exact);
    if (hex == 0) return 0;
    if (hex < 0) {
      overflowMessage(rc, true);
      return kFailArith;
    }
    o.number = true;
    o.ivalue = exact;
    return 0;
  }
  int64_t value = 0;
  int32_t used = 0;
  int32_t code = wzrmchr(o.text, o.length, 1, &value, &used);
  if (masked(code) == masked(kNoDigits) || masked(code) == masked(kNotANumber)) return 0;
  if (code == 0 && used < o.length) return 0;
  if (code == kNumberTooLarge) {
    if (used >= o.length) {
      overflowMessage(rc, true);
      return kFailArith;
    }
    reportExpression(rc, 259);
    yyesxc(kWarningStatus);
  }
  o.number = true;
  o.ivalue = value;
  return 0;
}

// Floating classification; 0, or kFailArith after 157/159 (unless quiet).
int32_t cnvt2dbl(ReduceCtx& rc, Operand& o) {
  if (allBlank(o)) {
    o.missing = true;
    return 0;
  }
  double d = 0;
  if (hexLiteral(o.text, o.length, &d) == 1) {
    o.number = true;
    o.fvalue = d;
    return 0;
  }
  if (o.length > 2 && std::strchr("DdTt", o.text[o.length - 1])) yjevdt(rc, &o.text, &o.length);
  int32_t code = wzifmn(o.length, 0, o.text, &d, 8);
  if (code == kNumberTooLarge || code == kNumberOverflow) {
    if (!(rc.flags & kEvalQuiet)) overflowMessage(rc, false);
    return kFailArith;
  }
  if (code < 0) return 0;
  o.number = true;
  o.fvalue = d;
  o.missing = code == 0 && eval::isMissing(d);
  return 0;
}

// 157/31 with the operator's spelling (an operand is missing, or an IN operand is blank):
// message unless quiet, the status only for the integer reducer.
int32_t missingOperand(Reduction& r, bool integer) {
  if (integer || !(r.rc.flags & kEvalQuiet)) {
    char spelling[3];
    std::memcpy(spelling, r.rc.ms->op_symbols[r.code], 3);
    for (char& c : spelling)
      if (!c) c = ' ';
    int32_t n = wzstrip(spelling, 3);
    yjundls(spelling, n, &n);
    ypmrlog(kSet, 31, n, spelling);
  }
  if (integer) yyesxc(kErrorStatus);
  return kFailReducer;
}

int32_t popOperand(TaskCtx* task, Stacks& st, Operand& o) {
  int32_t status = 0;
  o.text = stackPopText(task, st.args, &status);
  if (status != 0) {
    o.text = nullptr;
    return status;
  }
  o.length = wzstlen(o.text);
  return 0;
}

// Pops the operator and its operands; -1 after 157/72 or 157/31 (messages unless quiet and
// the status only for the integer reducer).
int32_t popReduction(Reduction& r, Stacks& st, bool integer) {
  ReduceCtx& rc = r.rc;
  ++st.reductions;
  int32_t status = 0;
  r.code = stackPopCode(r.rc.task, st.ops, &status);
  if (status != 0 || r.code < 0 || r.code > 28) {
    ypmrlog(kSet, 72);
    if (integer) yyesxc(kErrorStatus);
    return kFailReducer;
  }
  bool ok = isUnary(r.code) ? popOperand(rc.task, st, r.left) == 0
                            : popOperand(rc.task, st, r.right) == 0 && popOperand(rc.task, st, r.left) == 0;
  return ok ? 0 : missingOperand(r, integer);
}

int32_t textOrder(const Operand& a, const Operand& b) {
  return wzstcom(a.text, a.length, b.text, b.length);
}

void pushResult(ReduceCtx& rc, Stacks& st, char* text) {
  stackPushText(rc.task, &st.args, text);
}

void pushInteger(ReduceCtx& rc, Stacks& st, int64_t value) {
  char* text = newText(rc.pool, 21, qov::kPoolText);
  symtab::integerText(value, text);
  pushResult(rc, st, text);
}

// An operand for the next reduction: the shortest text that reads back as the same double
// (at most 24 characters), so that no digit is lost between reductions. The final result is
// formatted for display (finalCheck).
void pushDouble(ReduceCtx& rc, Stacks& st, double value) {
  int32_t length = 0;
  if (eval::isMissing(value) || !std::isfinite(value)) {
    pushResult(rc, st, numberText(rc.pool, value, 32, &length));
    return;
  }
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  if (ec != std::errc()) {
    pushResult(rc, st, numberText(rc.pool, value, 32, &length));
    return;
  }
  pushResult(rc, st, copyText(rc.pool, digits, static_cast<int32_t>(end - digits)));
}

// The internal-error report: 157/43 (comparison) or 157/44 (arithmetic) printed with the
// operator code through the diagnostic print.
int32_t internalError(ReduceCtx& rc, int32_t code, bool comparison) {
  const char* text = nullptr;
  int32_t length = 0;
  if (wkread(kSet, comparison ? 43 : 44, &text, &length) != 0 || !text) length = 0;
  char* copy = copyText(rc.pool, text ? text : "", length);
  yebug("%s %d", copy, code);
  freeText(rc.pool, copy);
  return kFailInternal;
}

}  // namespace

namespace qov::eval {

int32_t yjpopexi(ReduceCtx& rc, Stacks& st) {
  Reduction r{rc};
  if (int32_t s = popReduction(r, st, true); s != 0) return s;
  bool unary = isUnary(r.code);
  if (int32_t s = cnvt2int(rc, r.left); s != 0) return s;
  if (!unary)
    if (int32_t s = cnvt2int(rc, r.right); s != 0) return s;
  if (isComparison(r.code)) {
    bool holds;
    if (r.left.number && r.right.number && !isIn(r.code)) {
      int64_t a = r.left.ivalue, b = r.right.ivalue;
      holds = compareHolds(r.code, a < b ? -1 : a > b);
    } else if (isIn(r.code)) {
      if (r.left.number && r.right.number) {
        holds = yjin(rc, r.left.text, r.right.text, true, r.left.ivalue) != 0;
      } else {
        if (allBlank(r.left) || allBlank(r.right)) return missingOperand(r, true);
        holds = yjin(rc, r.left.text, r.right.text, r.left.number, r.left.ivalue) != 0;
      }
    } else {
      holds = compareHolds(r.code, textOrder(r.left, r.right));
    }
    pushInteger(rc, st, holds ? 1 : 0);
    return 0;
  }
  if (!r.left.number || (!unary && !r.right.number)) {
    reportExpression(rc, 23);
    yyesxc(kErrorStatus);
    return kFailReducer;
  }
  int64_t value = 0;
  switch (intArith(r.code, r.left.ivalue, unary ? 0 : r.right.ivalue, &value)) {
    case IntFault::kNone:
      pushInteger(rc, st, value);
      return 0;
    case IntFault::kOverflow:
      overflowMessage(rc, true);
      return kFailArith;
    case IntFault::kDivideByZero:
      ypmrlog(kSet, 98);
      yyesxc(kErrorStatus);
      return kFailArith;
    case IntFault::kBadPower:
      ypmrlog(kSet, 160);
      yyesxc(kErrorStatus);
      return kFailArith;
  }
  return kFailInternal;
}

namespace {

// Arms the host's arithmetic trap with yjmath for the life of the guard.
struct ArmedTrap {
  MacroState* ms;
  explicit ArmedTrap(ReduceCtx& rc) : ms(rc.ms) {
    if (!ms->math_trap) {
      FuncDesc* handle = nullptr;
      if (vir2g(reinterpret_cast<void*>(&yjmath), &handle, rc.task, v_global_pidb_anchor) == 0)
        ms->math_trap = handle;
    }
    ms->math_fired = 0;
    yytmath(static_cast<FuncDesc*>(ms->math_trap));
  }
  ~ArmedTrap() { yytmath(nullptr); }
};

// The result of one floating arithmetic operation on two numbers that are not missing: the
// IEEE outcome, or the trap's substitute when the operation raised an exception.
double checked(ReduceCtx& rc, int32_t code, double a, double b) {
  FloatOutcome out = floatArith(code, a, b);
  if (!out.trap) return out.value;
  MathException exception{out.trap};
  yjmath(&exception);
  rc.ms->math_fired = 0;
  return rc.ms->math_result;
}

}  // namespace

int32_t yjpopexf(ReduceCtx& rc, Stacks& st) {
  Reduction r{rc};
  bool quiet = rc.flags & kEvalQuiet;
  if (int32_t s = popReduction(r, st, false); s != 0) return s;
  bool unary = isUnary(r.code);
  if (int32_t s = cnvt2dbl(rc, r.left); s != 0) return s;
  if (!unary)
    if (int32_t s = cnvt2dbl(rc, r.right); s != 0) return s;
  if (isComparison(r.code) && !isIn(r.code)) {
    int32_t order = r.left.number && r.right.number ? floatOrder(r.left.fvalue, r.right.fvalue)
                                                    : textOrder(r.left, r.right);
    pushDouble(rc, st, compareHolds(r.code, order) ? 1 : 0);
    return 0;
  }
  ArmedTrap trap(rc);
  if (!r.left.number || (!unary && !r.right.number)) {
    if (!quiet) reportExpression(rc, 23);
    return kFailReducer;
  }
  if (isIn(r.code)) return internalError(rc, r.code, true);
  double a = r.left.fvalue, b = unary ? 0 : r.right.fvalue, value = 0;
  bool am = r.left.missing, bm = !unary && r.right.missing, missing = false;
  switch (r.code) {
    case kOpAdd: case kOpSub: case kOpMul:
      missing = am || bm;
      if (!missing) value = checked(rc, r.code, a, b);
      break;
    case kOpDiv:
      missing = am || bm;
      if (missing) break;
      if (b == 0) {
        if (!quiet) ypmrlog(kSet, 222);
        value = eval::missingValue();
        break;
      }
      value = checked(rc, r.code, a, b);
      break;
    case kOpPow: {
      missing = am || bm;
      if (missing) break;
      int32_t status = 0;
      value = zpower(&status, a, b);
      if (status == 1) {  // too large: the floating overflow, as a trap reports it
        if (!quiet) ypmrlog(kSet, 221);
        value = eval::missingValue();
      } else if (status != 0) {
        missing = true;
        if (!quiet) ypmrlog(kSet, 160);
      }
      break;
    }
    case kOpAnd: case kOpAndM: value = (am || a == 0 || bm || b == 0) ? 0 : 1; break;
    case kOpOr: case kOpOrM: value = ((!am && a != 0) || (!bm && b != 0)) ? 1 : 0; break;
    case kOpNot: case kOpNot2: case kOpNotM: value = (!am && a != 0) ? 0 : 1; break;
    case kOpPlus: value = a; missing = am; break;
    case kOpMinus: missing = am; value = am ? a : -a; break;
    default: return internalError(rc, r.code, false);
  }
  if (missing) {
    value = eval::missingValue();
    if (!quiet) ypmrlog(kSet, 227);
  }
  if (value == 0) value = 0;  // no negative zero in the text
  pushDouble(rc, st, value);
  return 0;
}

int32_t yjin(ReduceCtx& rc, const char* left, char* right, bool numeric, int64_t left_value) {
  char delimiter = rc.ms->min_delimiter ? rc.ms->min_delimiter : ' ';
  char* end = right + std::strlen(right);
  int32_t left_length = wzstlen(left);
  bool text_mode = !numeric;
  char* stop = nullptr;
  for (char* item = nextval(right, delimiter, end, &stop); item;
       item = nextval(stop + 1, delimiter, end, &stop)) {
    int32_t n = static_cast<int32_t>(stop - item);
    if (!text_mode) {
      int64_t value = 0;
      if (n == 0 || wzstrip(item, n) == 0 || std::memchr(item, '.', static_cast<size_t>(n))) {
        text_mode = true;
      } else if (item[n - 1] == 'X' || item[n - 1] == 'x') {
        if (hexInteger(item, n, &value) != 1) text_mode = true;
      } else {
        int32_t used = 0;
        int32_t code = wzrmchr(item, n, 1, &value, &used);
        if (masked(code) == masked(kNoDigits) || masked(code) == masked(kNotANumber) || used < n) text_mode = true;
      }
      if (!text_mode) {
        if (value == left_value) return 1;
        continue;
      }
    }
    if (wzstcom(item, n, left, left_length) == 0) return 1;
  }
  return 0;
}

int32_t yjevdt(ReduceCtx& rc, char** text_io, int32_t* length_io) {
  static constexpr char fmtnames[3][10] = {"DATE    ", "TIME    ", "DATETIME"};
  char* text = *text_io;
  int32_t width = 0;
  Literal kind = dateLiteral(text, *length_io, gcb()->upcase, &width);
  if (kind == Literal::kNone) return -1;
  void* informat = nullptr;
  if (yfrname(rc.task->env, fmtnames[static_cast<int>(kind)], 8, 'I', nullptr, &informat) != 0)
    return 2;
  double value = 0;
  int32_t code = yfxbin(informat, text + 1, width, &value);
  yfrdel(informat);
  if (code != 0) return 2;
  freeText(rc.pool, text);
  *text_io = numberText(rc.pool, value, 12, length_io);
  return 0;
}

int32_t procconv(ReduceCtx& rc, double* value, uint32_t flags) {
  int32_t message = 0;
  int32_t width = convertValue(flags, value, &message);
  if (message) ypmrlog(kSet, message);
  return width;
}

}  // namespace qov::eval

void yjmath(const MathException* exception) {
  MacroState* ms = symtab::nearestState(currentEnv());
  if (!ms) return;
  double value = eval::missingValue();
  switch (exception ? exception->type : 0) {
    case kTrapOverflow: case kTrapOverflow2: ypmrlog(kSet, 221); break;
    case kTrapUnderflow: case kTrapUnderflow2: value = 0; break;
    case kTrapDivide: ypmrlog(kSet, 222); break;
    default: break;
  }
  ms->math_result = value;
  ms->math_fired = 1;
}
