// Option value checks: signs, ranges, angles, allowed values, blank quoted texts, Unicode
// literals and the required arguments of a statement. A check refuses with a status code and
// changes nothing but the seen-argument mask.
#include <cmath>
#include <cstdio>

#include "xob/core/actions/actions.h"
#include "xob/core/attrs/attrs.h"

namespace xob {

namespace {

// kUnreadable answers a token that is absent or gives no number; the other codes each name the
// rule that was broken.
constexpr int32_t kNegative = qov::st(0x8012225f), kNotPositive = qov::st(0x80122262),
                  kBlankText = qov::st(0x801222ca), kMissingArgument = qov::st(0x8012233a),
                  kBadAngle = qov::st(0x80122305), kNotAllowedValue = qov::st(0x80122332),
                  kOutOfRange = qov::st(0x80122308), kBadUnicode = qov::st(0x80122257),
                  kUnreadable = qov::st(0x80000000);

// Position in a table is the bit number that actNoteArgument sets in seen_mask, so reordering
// names changes which argument a message reports.
constexpr const char* kArgNames0[] = {"X", "Y", "SLOPE", "SEMIMAJOR", "SEMIMINOR", "XORIGIN", "YORIGIN"};
constexpr const char* kArgNames1[] = {"X1", "Y1", "X2", "Y2"};
constexpr const char* kArgNames2[] = {"X", "Y", "WIDTH", "HEIGHT"};

// A null token is not missing here; it fails later in readNumber with kUnreadable.
bool missing(Act& a) { return a.token && a.token->kind == qov::kTermMissing; }

int32_t readNumber(Act& a, double* v) {
  if (!a.token || xtoknum(a.token, v) != 0) return kUnreadable;
  return 0;
}

}  // namespace

int32_t actNoteArgument(Act& a) {
  // Bit 30 is the highest accepted, which keeps the shift clear of the sign bit of the 32-bit
  // mask.
  if (a.p1 < 0 || a.p1 > 30) return internalError(a, 36);
  a.c->seen_mask |= 1 << a.p1;
  return 0;
}

int32_t actCheckSign(Act& a) {
  // Parameter 1 of 0 admits zero, any other value demands more than zero; a missing value gets the
  // same code as a wrong sign.
  const bool zero_ok = a.p1 == 0;
  if (missing(a)) return zero_ok ? kNegative : kNotPositive;
  double v = 0;
  if (int32_t rc = readNumber(a, &v); rc < 0) return rc;
  if (zero_ok) return v < 0 ? kNegative : 0;
  return v <= 0 ? kNotPositive : 0;
}

int32_t actCheckBlank(Act& a) {
  const char* t = a.token ? a.token->text : nullptr;
  int32_t n = a.token ? a.token->length : 0;
  if (!t || n < 3) return kBlankText;
  // The first and last characters are the quotes, so a text of five characters is tested at
  // positions 1 to 3. Only the space counts as blank.
  for (int32_t i = 1; i < n - 1; ++i)
    if (t[i] != ' ') return 0;
  return kBlankText;
}

// Parameter 3 of 1 (the draws' form): only the required arguments not seen count; else the
// statement must have given exactly the required ones. The mask is cleared at statement end.
int32_t actCheckRequired(Act& a) {
  const uint32_t seen = static_cast<uint32_t>(a.c->seen_mask), required = static_cast<uint32_t>(a.p2);
  // With p2 = 3 and seen = 1, both forms give d = 2, which names Y in the first table. With seen =
  // 7 the draws' form gives 0, while the exact form gives 4 for the extra argument.
  uint32_t d = a.p3 == 1 ? (required & ~seen) : (seen ^ required);
  if (d == 0) {
    a.c->seen_mask = 0;
    return 0;
  }
  int32_t b = 0;
  while (!(d & (1u << b))) ++b;
  const char* const* names = a.p1 == 0 ? kArgNames0 : a.p1 == 1 ? kArgNames1 : kArgNames2;
  int32_t count = a.p1 == 0 ? 7 : 4;
  // A mask bit beyond the chosen table has no name to report, so it is treated as an internal
  // error before the array is read.
  if (b >= count) return internalError(a, 59);
  wrmksub(1, names[b], wzstlen(names[b]));
  return kMissingArgument;
}

int32_t actCheckAngle(Act& a) {
  if (missing(a)) return kBadAngle;
  double v = 0;
  if (int32_t rc = readNumber(a, &v); rc < 0) return rc;
  // NaN fails this comparison too, so the conversion below stays within int32_t.
  if (!(v > -1 && v < 271)) return kBadAngle;  // checked before truncating
  int32_t i = static_cast<int32_t>(v);
  return i >= 0 && i <= 270 && i % 90 == 0 ? 0 : kBadAngle;
}

int32_t actCheckList(Act& a) {
  if (missing(a)) return kNotAllowedValue;
  double v = 0;
  if (int32_t rc = readNumber(a, &v); rc < 0) return rc;
  if (!(std::fabs(v) < 2147483647.0)) return kNotAllowedValue;
  int32_t i = static_cast<int32_t>(v);
  // The record's own count limits the search, because p1 to p3 hold -1 for absent parameters and a
  // written -1 would match them.
  for (int32_t k = 0; k < a.rr->count && k < 3; ++k)
    if (a.rr->params[k] == i) return 0;
  return kNotAllowedValue;
}

int32_t actCheckRange(Act& a) {
  double lo = a.p1, hi = a.p2;
  // Parameter 3 scales integer bounds to fractions: 0, 10 and 10 give the range 0 to 1, both ends
  // allowed. Zero and the absent marker -1 leave the bounds unscaled.
  if (a.p3 != -1 && a.p3 != 0) {
    lo /= a.p3;
    hi /= a.p3;
  }
  // A missing value counts as out of range, so its message also carries the two bounds.
  bool out = missing(a);
  if (!out) {
    double v = 0;
    if (int32_t rc = readNumber(a, &v); rc < 0) return rc;
    out = v < lo || v > hi;
  }
  if (!out) return 0;
  char l[33], h[33];
  xpsstr(l, sizeof l, "%g", lo);
  xpsstr(h, sizeof h, "%g", hi);
  wrmksub(2, l, wzstlen(l), h, wzstlen(h));
  return kOutOfRange;
}

int32_t actCheckUnicode(Act& a) {
  // Tokens that are not quoted pass unchecked; a quoted one needs quote code 3 and a positive
  // result from the literal check.
  if (!a.token || a.token->kind != qov::kTermQuoted) return 0;
  if (a.token->quote != 3) return kBadUnicode;
  const char* digits = nullptr;
  int32_t count = 0;
  return checkUnicodeHexLiteral(a.token->text, a.token->length, &digits, &count) > 0 ? 0 : kBadUnicode;
}

}  // namespace xob
