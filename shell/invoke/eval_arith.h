// The arithmetic of the expression evaluator, free of host calls: the operator codes and
// their precedences, missing values, checked 64-bit integer operations with exact integer
// power, the floating power zpower, IEEE-checked floating operations, the %SYSEVALF
// conversion types and the IN-list item scanner. The reducers (eval_reduce.cpp) wrap these
// with messages; the unit tests compile this header directly.
#pragma once
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "host/eval.h"

namespace qov::eval {

// Operator codes: the index into op_symbols, precs and the reducers' cases.
enum OpCode : int32_t {
  kOpEq = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4, kOpAnd = 5, kOpOr = 6,
  kOpLt = 7, kOpGt = 8, kOpNot = 9, kOpNot2 = 10, kOpNe = 11, kOpNe2 = 12, kOpIn = 13,
  kOpEqM = 14, kOpNeM = 15, kOpOrM = 16, kOpLe = 17, kOpGe = 18, kOpLtM = 19, kOpLeM = 20,
  kOpGtM = 21, kOpGeM = 22, kOpPow = 23, kOpAndM = 24, kOpNotM = 25, kOpInM = 26,
  kOpPlus = 27, kOpMinus = 28, kOpParen = 29,
};

inline constexpr int32_t precs[29] = {3, 4, 4, 5, 5, 2, 1, 3, 3, 6, 6, 3, 3, 3, 3,
                                      3, 1, 3, 3, 3, 3, 3, 3, 7, 2, 6, 3, 7, 7};

// The ten mnemonics, 3 characters each, in the order of codes 14 15 16 19 20 21 22 24 25 26.
inline constexpr char mnemonics[] = "EQ NE OR LT LE GT GE ANDNOTIN ";

inline constexpr bool isUnary(int32_t code) {
  return code == kOpNot || code == kOpNot2 || code == kOpNotM || code == kOpPlus ||
         code == kOpMinus;
}
inline constexpr bool isComparison(int32_t code) {
  return code >= 0 && code < 29 && precs[code] == 3;
}
inline constexpr bool isIn(int32_t code) { return code == kOpIn || code == kOpInM; }

// ---- missing values
inline constexpr uint64_t kMissingBits = 0xFFFFFE0000000000ull;
inline double missingValue() { return std::bit_cast<double>(kMissingBits); }
inline bool isMissing(double v) { return (std::bit_cast<uint64_t>(v) >> 48) == 0xFFFF; }
// Sort key of a missing value: minus the signed byte in bits 40 to 47 (2 for the default).
inline int32_t missingSortKey(double v) {
  return -static_cast<int8_t>((std::bit_cast<uint64_t>(v) >> 40) & 0xFF);
}

// ---- integer arithmetic
enum class IntFault { kNone, kOverflow, kDivideByZero, kBadPower };

// Magnitude of v; false for INT64_MIN, whose magnitude has no int64.
inline bool yjllabs(int64_t v, int64_t* magnitude) {
  if (v == INT64_MIN) return false;
  *magnitude = v < 0 ? -v : v;
  return true;
}

// a to the power b, exact. A negative power gives 0 except for |a| = 1; 0 to a power not
// above 0 is kBadPower.
inline IntFault intPower(int64_t a, int64_t b, int64_t* out) {
  if (b <= 0) {
    if (a == 0) return IntFault::kBadPower;
    int64_t m = 0;
    if (b == 0) *out = 1;
    else if (yjllabs(a, &m) && m == 1) *out = (a < 0 && (b & 1)) ? -1 : 1;
    else *out = 0;
    return IntFault::kNone;
  }
  int64_t result = 1, base = a;
  for (uint64_t n = static_cast<uint64_t>(b);;) {
    if ((n & 1) && __builtin_mul_overflow(result, base, &result)) return IntFault::kOverflow;
    n >>= 1;
    if (!n) break;
    if (__builtin_mul_overflow(base, base, &base)) return IntFault::kOverflow;
  }
  *out = result;
  return IntFault::kNone;
}

// One arithmetic or logical operation of the integer reducer (a is the only operand of a
// unary code). Comparisons are not handled here.
inline IntFault intArith(int32_t code, int64_t a, int64_t b, int64_t* out) {
  switch (code) {
    case kOpAdd: return __builtin_add_overflow(a, b, out) ? IntFault::kOverflow : IntFault::kNone;
    case kOpSub: return __builtin_sub_overflow(a, b, out) ? IntFault::kOverflow : IntFault::kNone;
    case kOpMul: return __builtin_mul_overflow(a, b, out) ? IntFault::kOverflow : IntFault::kNone;
    case kOpDiv:
      if (b == 0) return IntFault::kDivideByZero;
      if (a == INT64_MIN && b == -1) return IntFault::kOverflow;
      *out = a / b;
      return IntFault::kNone;
    case kOpAnd: case kOpAndM: *out = (a != 0 && b != 0); return IntFault::kNone;
    case kOpOr: case kOpOrM: *out = (a != 0 || b != 0); return IntFault::kNone;
    case kOpNot: case kOpNot2: case kOpNotM: *out = (a == 0); return IntFault::kNone;
    case kOpPow: return intPower(a, b, out);
    case kOpPlus: *out = a; return IntFault::kNone;
    case kOpMinus: return __builtin_sub_overflow(int64_t{0}, a, out) ? IntFault::kOverflow
                                                                   : IntFault::kNone;
    default: return IntFault::kOverflow;
  }
}

// Result of a comparison from a three-way order (negative, 0, positive).
inline bool compareHolds(int32_t code, int32_t order) {
  switch (code) {
    case kOpEq: case kOpEqM: return order == 0;
    case kOpNe: case kOpNe2: case kOpNeM: return order != 0;
    case kOpLt: case kOpLtM: return order < 0;
    case kOpLe: case kOpLeM: return order <= 0;
    case kOpGt: case kOpGtM: return order > 0;
    case kOpGe: case kOpGeM: return order >= 0;
    default: return false;
  }
}

// Three-way order of two floating operands; a missing value is below every number and two
// missing values compare by their sort keys.
inline int32_t floatOrder(double a, double b) {
  bool ma = isMissing(a), mb = isMissing(b);
  if (ma && mb) {
    int32_t ka = missingSortKey(a), kb = missingSortKey(b);
    return ka < kb ? -1 : ka > kb;
  }
  if (ma) return -1;
  if (mb) return 1;
  return a < b ? -1 : a > b;
}

// ---- floating power
// status: 0 done, 1 overflow, 2 negative base with a power that is not a whole number below
// 2**53, 3 zero base with a power not above 0; the result is missing for 1 to 3.
inline double zpower(int32_t* status, double x, double y) {
  *status = 0;
  double n;
  if (y > 0) {
    if (x == 0) return 0;
    if (y == 1) return x;
    n = y;
  } else {
    if (x == 0) { *status = 3; return missingValue(); }
    if (y == 0) return 1;
    n = -y;
  }
  bool whole = false, odd = false;
  if (x < 0) {
    if (n >= 9007199254740992.0 || n != std::floor(n)) { *status = 2; return missingValue(); }
    odd = std::fmod(n, 2.0) == 1.0;
    if (x == -1) return odd ? -1 : 1;
    whole = true;
  } else if (n < 9007199254740992.0) {
    whole = n == std::floor(n);
    odd = whole && std::fmod(n, 2.0) == 1.0;
    if (x == 1) return 1;
  } else if (x == 1) {
    return 1;
  }
  double a = std::fabs(x);
  if (n >= 1.3407807929943e154) {
    if ((a > 1) != (y > 0)) return 0;
    *status = 1;
    return missingValue();
  }
  double c = std::log(a) * (y * 1.0000000000000007);
  if (c >= 709.782712893384) { *status = 1; return missingValue(); }
  if (c <= -708.3964185) return 0;
  double e;
  if (whole && std::fabs(c) < 72.0873067782343) {
    e = 1;
    double sq = a;
    for (uint64_t bits = static_cast<uint64_t>(n); bits; bits >>= 1) {
      if (bits & 1) e *= sq;
      sq *= sq;
    }
    if (y <= 0) e = 1 / e;
  } else {
    e = std::pow(a, y);
  }
  return (x < 0 && odd) ? -e : e;
}

// ---- floating arithmetic with IEEE checks
// The outcome of one floating operation: the value and the trap type it raised (0 none),
// mapped as the host's arithmetic trap would report it.
struct FloatOutcome {
  double value;
  int32_t trap;
};

inline int32_t trapOfFlags(int flags) {
  if (flags & FE_DIVBYZERO) return kTrapDivide;
  if (flags & FE_OVERFLOW) return kTrapOverflow;
  if (flags & FE_INVALID) return kTrapInvalid;
  if (flags & FE_UNDERFLOW) return kTrapUnderflow;
  return 0;
}

// add, subtract, multiply, divide (non-zero divisor) of two numbers that are not missing.
inline FloatOutcome floatArith(int32_t code, double a, double b) {
  volatile double va = a, vb = b, r = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  switch (code) {
    case kOpAdd: r = va + vb; break;
    case kOpSub: r = va - vb; break;
    case kOpMul: r = va * vb; break;
    case kOpDiv: r = va / vb; break;
    default: break;
  }
  double v = r;
  int32_t trap = trapOfFlags(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID |
                                               FE_UNDERFLOW));
  if (!trap && std::isinf(v)) trap = kTrapOverflow;
  if (!trap && std::isnan(v)) trap = kTrapInvalid;
  return {v, trap};
}

// ---- %SYSEVALF conversion types (procconv without its messages)
// Applies the type in flags & kConvMask to v; *message is 229 or 224 when the host message
// is due (the value is then unchanged), else 0. Returns the output width.
inline int32_t convertValue(uint32_t flags, double* v, int32_t* message) {
  constexpr double fuzz = 1.000000000001e-12, two52 = 4503599627370496.0,
                   two53 = 9007199254740992.0;
  *message = 0;
  uint32_t type = flags & kConvMask;
  double x = *v;
  bool missing = isMissing(x);
  switch (type) {
    case kConvBoolean:
      *v = (missing || x == 0) ? 0 : 1;
      return 1;
    case kConvTruncate:
    case kConvInteger:
      if (missing) { *message = 229; break; }
      if (std::fabs(x) > two53) break;
      *v = x > 0 ? std::floor(x + fuzz) : std::ceil(x - fuzz);
      break;
    case kConvFloor:
      if (missing) { *message = 229; break; }
      if (std::fabs(x + fuzz) < two52) *v = std::floor(x + fuzz);
      break;
    case kConvCeil:
      if (missing) { *message = 229; break; }
      if (std::fabs(x - fuzz) < two52) *v = std::ceil(x - fuzz);
      break;
    case kConvRound:
      *message = 224;
      break;
    default:
      break;
  }
  if (*v == 0) *v = 0;  // no negative zero in the text
  return 32;
}

// ---- date, time and datetime literals
enum class Literal { kNone = -1, kDate = 0, kTime = 1, kDatetime = 2 };

// The kind of literal a text is ('...'d, '...'t, '...'dt, double quotes alike; suffix in
// either case through upcase), and in *inner the number of characters between the quotes.
// A literal has at least its two quotes besides the suffix, so *inner is never negative.
inline Literal dateLiteral(const char* text, int32_t length, const uint8_t* upcase, int32_t* inner) {
  if (length < 1) return Literal::kNone;
  auto upper = [&](char c) { return static_cast<char>(upcase[static_cast<uint8_t>(c)]); };
  char last = upper(text[length - 1]);
  Literal kind;
  int32_t suffix = 1;
  if (last == 'T' && length >= 2 && upper(text[length - 2]) == 'D') {
    kind = Literal::kDatetime;
    suffix = 2;
  } else if (last == 'T') {
    kind = Literal::kTime;
  } else if (last == 'D') {
    kind = Literal::kDate;
  } else {
    return Literal::kNone;
  }
  if (length < suffix + 2) return Literal::kNone;
  char quote = text[0];
  if ((quote != '\'' && quote != '"') || text[length - suffix - 1] != quote) return Literal::kNone;
  *inner = length - suffix - 2;
  return kind;
}

// ---- IN lists
// The item of a list that starts at from (the list's start, or one past the end of the last
// item): cuts the list in place at the delimiter that ends the item and returns the item's
// first character after blanks, or null when from is at or beyond end. *item_end receives
// the position where the item stopped. A quoted part does not end at the delimiter.
inline char* nextval(char* from, char delimiter, char* end, char** item_end) {
  if (from >= end) return nullptr;
  char* p = from;
  while (p < end && *p && *p != delimiter) {
    if (*p == '"' || *p == '\'') {
      char q = *p++;
      while (p < end && *p && *p != q) ++p;
      if (p < end && *p == q) ++p;
    } else {
      ++p;
    }
  }
  if (p < end && *p == delimiter && delimiter) *p = 0;
  *item_end = p;
  char* item = from;
  while (item < p && *item == ' ') ++item;
  return item;
}

}  // namespace qov::eval
