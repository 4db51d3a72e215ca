// minihost's function library: one table of the character, numeric and date functions, the
// CALL routines and the formats that PUTN and PUTC apply. yfrname (kinds 'u', 'b', 'U') finds
// a row and hands out its description; yfxfn (vector 38) runs it over an argument block.
// Arithmetic that overflows, divides by zero or has no value calls the armed trap.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "host/functions.h"
#include "host/eval.h"
#include "minihost/eval/eval_host.h"
#include "minihost/numbers.h"
#include "minihost/slots.h"

namespace mh {

using qov::FncArg;
using qov::FncArgBlock;
using qov::FncDescription;
using qov::StringRecord;

namespace {

// What one call sees: its arguments and where the result goes.
struct Call {
  FncArgBlock* block;
  int64_t count;
  // yfxfn sets one of these two according to the row's kFncCharResult flag, and neither for a CALL
  // routine. With both null, set does nothing and put fails.
  double* number;        // numeric result
  StringRecord* text;    // character result
  // Arguments count from 1. An index past count gives null, which the readers below turn into a
  // missing number or an empty text.
  FncArg* arg(int64_t i) const { return i <= count ? qov::fncArg(block, i) : nullptr; }
  // Tells whether a value was passed at all; a numeric argument holding a missing value is still
  // present.
  bool present(int64_t i) const { const FncArg* a = arg(i); return a && a->value; }
  // The low two bits of type hold the argument's type. A text argument read as a number gives
  // missing instead of being converted.
  double num(int64_t i) const {
    const FncArg* a = arg(i);
    return a && a->value && (a->type & 3) == qov::kFncArgNumber ? *static_cast<double*>(a->value)
                                                                  : missingValue();
  }
  // The view points into the argument's own record and is not a copy, so it holds just as long as
  // that text is unchanged.
  std::string_view str(int64_t i) const {
    const FncArg* a = arg(i);
    if (!a || !a->value || (a->type & 3) != qov::kFncArgChar) return {};
    const auto* r = static_cast<const StringRecord*>(a->value);
    return r->text ? std::string_view(r->text, r->length) : std::string_view();
  }
  // Marks the argument and returns the status for the caller to pass on. It stores no result, so
  // functions that want an empty or missing one set it before calling this.
  uint32_t flag(int64_t i) const {
    if (FncArg* a = arg(i)) a->flags |= qov::kFncArgOutOfRange;
    return qov::kFncOutOfRange;
  }
  // Writes a character result; a text beyond the capacity fails.
  uint32_t put(std::string_view s) const {
    if (!text) return qov::kFncFailed;
    // The part that fits is stored even when the call fails: "ABCDE" into a capacity of 3 leaves
    // "ABC" with length 3 and returns kFncFailed. memmove permits s to overlap the result's
    // buffer.
    size_t n = std::min<size_t>(s.size(), text->capacity);
    if (n) std::memmove(text->text, s.data(), n);
    text->length = static_cast<uint16_t>(n);
    return n == s.size() ? 0 : qov::kFncFailed;
  }
  uint32_t set(double d) const {
    if (number) *number = d;
    return 0;
  }
};

// The trap's substitute for an arithmetic result without a finite value.
uint32_t checkedResult(const Call& c, double d, int32_t trap) {
  if (std::isfinite(d)) return c.set(d);
  // The missing value is stored before the trap is raised, so the result is already defined when
  // the trap runs.
  c.set(missingValue());
  raiseMathTrap(trap);
  return 0;
}

// A NaN that is not the host's missing value counts as missing too, so the callers' comparisons
// and casts do not meet one.
bool missing(double d) { return isMissingValue(d) || std::isnan(d); }

// ---- dates: days since 1 January 1960 ----
constexpr int64_t kEpochShift = 3653;  // days from 1960-01-01 to 1970-01-01

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the end. January and February
  // therefore belong to the year before: 1 January 1960 is handled as month 10 of 1959.
  y -= m <= 2;
  // Subtracting 399 from a negative year makes the division round down, so the year within the
  // 400-year era stays in 0 to 399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March = 0: April gives 155 /
  // 5 = 31, January gives 1532 / 5 = 306.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970. For
  // 1 January 1960: 4 * 146097 + 131427 - 719468 + 3653 = 0.
  return era * 146097 + doe - 719468 + kEpochShift;
}
// The inverse of daysFromCivil, using the same March-based year. Day 0 becomes 715815, so era 4,
// day 131427 of the era, year 359 and day 306 of that year; month 10 is January, and the year
// moves up to 1960.
void civilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468 - kEpochShift;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The three corrections take the leap days out before dividing by 365. The last one matters on
  // the final day of an era, which would otherwise land in year 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}
bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, since it indexes the table unchecked.
int64_t monthDays(int64_t y, int64_t m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
// Three letters per month without separators; month m starts at 3 * (m - 1) and is printed with
// "%.3s".
constexpr const char* kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

// The date part of a (finite) date value.
uint32_t datePart(const Call& c, int which) {
  double v = c.num(1);
  if (missing(v)) return c.set(missingValue());
  // The bound comes before the cast to int64_t, which is undefined for values out of its range.
  if (std::fabs(v) > 1e9) return c.flag(1);
  int64_t y, m, d;
  // Rounding down, not toward zero, keeps a fraction within its day: -0.5 belongs to 31 December
  // 1959.
  civilFromDays(static_cast<int64_t>(std::floor(v)), &y, &m, &d);
  int64_t days = static_cast<int64_t>(std::floor(v));
  // The second modulo handles days before 1960, where % gives a negative remainder: day -6 gives
  // -1, then 6, then weekday 7, a Saturday.
  int64_t wd = ((days + 5) % 7 + 7) % 7 + 1;  // 1960-01-01 was a Friday (6)
  return c.set(static_cast<double>(which == 0 ? d : which == 1 ? m : which == 2 ? y : wd));
}

// ---- the character functions ----
std::string upper(std::string_view s) {
  std::string r(s);
  // toupper is undefined for negative values other than EOF, so a byte above 127 must pass through
  // unsigned char.
  for (char& ch : r) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return r;
}

uint32_t fnUpcase(const Call& c) { return c.put(upper(c.str(1))); }
uint32_t fnLowcase(const Call& c) {
  std::string r(c.str(1));
  for (char& ch : r) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return c.put(r);
}
uint32_t fnLength(const Call& c) {
  std::string_view s = c.str(1);
  size_t e = s.find_last_not_of(' ');
  // A text of blanks has length 1, an empty one 0, and "AB  " has 2.
  return c.set(e == std::string_view::npos ? (s.empty() ? 0 : 1) : static_cast<double>(e + 1));
}

// SUBSTR: a position outside 1..length+1 or a length past the end is out of range; for the
// length the part that exists is the result.
uint32_t fnSubstr(const Call& c) {
  std::string_view s = c.str(1);
  double p = c.num(2);
  // The position just past the end is accepted and gives an empty text: for "ABC", position 4
  // leaves nothing and raises no flag, while 5 is out of range. This check also keeps substr from
  // throwing.
  if (missing(p) || p < 1 || p > static_cast<double>(s.size()) + 1) {
    c.put("");
    return c.flag(2);
  }
  // A fraction is cut off, so position 2.9 starts at the second character.
  size_t start = static_cast<size_t>(p) - 1;
  std::string_view rest = s.substr(start);
  if (!c.present(3)) return c.put(rest);
  double n = c.num(3);
  // For "ABCDE" from position 4, a length of 5 exceeds the 2 characters left, so the result is
  // "DE" and argument 3 is flagged. Length 0 is valid and gives an empty text.
  if (missing(n) || n < 0 || n > static_cast<double>(rest.size())) {
    c.put(rest);
    return c.flag(3);
  }
  return c.put(rest.substr(0, static_cast<size_t>(n)));
}

uint32_t fnIndex(const Call& c) {
  std::string_view s = c.str(1), t = c.str(2);
  size_t e = t.find_last_not_of(' ');
  // Trailing blanks of the search text are ignored, so "B  " is found in "A B" at 3. A text made
  // of blanks alone keeps them and can match blanks.
  if (e != std::string_view::npos) t = t.substr(0, e + 1);
  // find would report an empty text at offset 0, which would read as position 1; the guard makes
  // the result 0.
  size_t at = t.empty() ? std::string_view::npos : s.find(t);
  return c.set(at == std::string_view::npos ? 0 : static_cast<double>(at + 1));
}

// SCAN: the n-th word; a negative n counts from the end.
uint32_t fnScan(const Call& c) {
  std::string_view s = c.str(1);
  double nv = c.num(2);
  // The limit keeps the later cast to int64_t within range.
  if (missing(nv) || std::fabs(nv) > 1e9) {
    c.put("");
    return c.flag(2);
  }
  std::string_view delims = c.present(3) ? c.str(3) : std::string_view(" .<(+&!$*);^-/,%|");
  std::vector<std::string_view> words;
  size_t i = 0;
  // A run of delimiters separates once, and delimiters at either end produce no empty word. The i
  // > b test covers trailing delimiters, where the second loop finds nothing.
  while (i < s.size()) {
    while (i < s.size() && delims.find(s[i]) != std::string_view::npos) ++i;
    size_t b = i;
    while (i < s.size() && delims.find(s[i]) == std::string_view::npos) ++i;
    if (i > b) words.push_back(s.substr(b, i - b));
  }
  int64_t n = static_cast<int64_t>(nv);
  // With three words, n = 2 gives index 1 and n = -1 gives index 2, the last word. n = -4 gives
  // -1, and a word that does not exist yields an empty text without a flag.
  int64_t k = n > 0 ? n - 1 : static_cast<int64_t>(words.size()) + n;
  if (n == 0 || k < 0 || k >= static_cast<int64_t>(words.size())) return c.put("");
  return c.put(words[static_cast<size_t>(k)]);
}

uint32_t fnTrim(const Call& c) {
  std::string_view s = c.str(1);
  size_t e = s.find_last_not_of(' ');
  return c.put(e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1));
}
uint32_t fnLeft(const Call& c) {
  std::string_view s = c.str(1);
  size_t b = s.find_first_not_of(' ');
  // A blank text is returned unchanged. Otherwise the leading blanks move to the end, so the
  // length stays the same: "  AB" becomes "AB  ".
  if (b == std::string_view::npos) return c.put(s);
  std::string r(s.substr(b));
  r.append(b, ' ');
  return c.put(r);
}
uint32_t fnReverse(const Call& c) {
  std::string r(c.str(1));
  std::reverse(r.begin(), r.end());
  return c.put(r);
}
uint32_t fnCompress(const Call& c) {
  // A blank is copied just after a non-blank, which drops leading blanks and shortens runs to one;
  // the loop after it removes the last one. "  A   B " becomes "A B".
  std::string r;
  for (char ch : c.str(1))
    if (ch != ' ' || (!r.empty() && r.back() != ' ')) r += ch;
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return c.put(r);
}
uint32_t fnSysget(const Call& c) {
  std::string name(c.str(1));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
  // An unset variable is flagged; one that is set but empty gives an empty result without a flag.
  if (!v) {
    c.put("");
    return c.flag(1);
  }
  return c.put(v);
}

// ---- the numeric functions ----
uint32_t fnAbs(const Call& c) { double v = c.num(1); return c.set(missing(v) ? v : std::fabs(v)); }
uint32_t fnMod(const Call& c) {
  double a = c.num(1), b = c.num(2);
  if (missing(a) || missing(b)) return c.set(missingValue());
  // A zero divisor is reported on argument 2 here, before fmod could make a NaN and raise the
  // trap. For other divisors the result takes the sign of a: -7 and 3 give -1.
  if (b == 0) {
    c.set(missingValue());
    return c.flag(2);
  }
  return checkedResult(c, std::fmod(a, b), qov::kTrapInvalid);
}
uint32_t fnRound(const Call& c) {
  double v = c.num(1), unit = c.present(2) ? c.num(2) : 1;
  if (missing(v) || missing(unit)) return c.set(missingValue());
  if (unit <= 0) {
    c.set(missingValue());
    return c.flag(2);
  }
  // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  double q = std::round(v / unit) * unit;
  // Keep the decimals the unit has, so that 2.567 to 0.01 gives 2.57 and not 2.5700000000000003.
  if (unit < 1) {
    // For 2.567 and 0.01 the scale is 100, and round(256.7) / 100 is 2.57. A unit such as 0.3
    // gives scale 3, but 3 * 0.3 is not 1, so the first result stands.
    double scale = std::round(1 / unit);
    if (std::fabs(scale * unit - 1) < 1e-12) q = std::round(v * scale) / scale;
  }
  return checkedResult(c, q, qov::kTrapOverflow);
}
uint32_t fnMinMax(const Call& c, bool max) {
  double r = missingValue();
  bool any = false;
  for (int64_t i = 1; i <= c.count; ++i) {
    if (!c.present(i)) continue;
    double v = c.num(i);
    if (missing(v)) continue;
    // The first usable value is taken without comparing, because r still holds the missing value.
    // If no argument has a value, that missing value is the result.
    if (!any || (max ? v > r : v < r)) r = v;
    any = true;
  }
  return c.set(r);
}
uint32_t fnMin(const Call& c) { return fnMinMax(c, false); }
uint32_t fnMax(const Call& c) { return fnMinMax(c, true); }
uint32_t fnSqrt(const Call& c) {
  double v = c.num(1);
  if (missing(v)) return c.set(v);
  // A negative number is an argument error, flagged with a missing result, and does not raise the
  // trap.
  if (v < 0) {
    c.set(missingValue());
    return c.flag(1);
  }
  return c.set(std::sqrt(v));
}
uint32_t fnExp(const Call& c) {
  double v = c.num(1);
  if (missing(v)) return c.set(v);
  // exp(1000) is infinite and raises the overflow trap; exp(-1000) is 0, which is finite and
  // passes.
  return checkedResult(c, std::exp(v), qov::kTrapOverflow);
}
uint32_t fnLog(const Call& c) {
  double v = c.num(1);
  if (missing(v)) return c.set(v);
  // Zero is refused along with negative numbers, so log does not return minus infinity.
  if (v <= 0) {
    c.set(missingValue());
    return c.flag(1);
  }
  return c.set(std::log(v));
}
uint32_t fnToday(const Call& c) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The day follows the local time zone. tm_year counts from 1900 and tm_mon from 0, hence the two
  // additions.
  return c.set(static_cast<double>(daysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday)));
}
uint32_t fnMdy(const Call& c) {
  double m = c.num(1), d = c.num(2), y = c.num(3);
  // Stored first, so both early returns below leave a missing result.
  c.set(missingValue());
  if (missing(m) || missing(d) || missing(y)) return 0;
  // The order matters: the month range is tested before monthDays uses the month as an index. 29
  // February 1900 fails because that year has 28 days in February, while 29 February 2000 passes.
  if (m != std::trunc(m) || d != std::trunc(d) || y != std::trunc(y) || m < 1 || m > 12 ||
      y < 1582 || y > 20000 || d < 1 || d > static_cast<double>(monthDays(static_cast<int64_t>(y), static_cast<int64_t>(m))))
    return qov::kFncInvalidDate;
  return c.set(static_cast<double>(
      daysFromCivil(static_cast<int64_t>(y), static_cast<int64_t>(m), static_cast<int64_t>(d))));
}
uint32_t fnDay(const Call& c) { return datePart(c, 0); }
uint32_t fnMonth(const Call& c) { return datePart(c, 1); }
uint32_t fnYear(const Call& c) { return datePart(c, 2); }
uint32_t fnWeekday(const Call& c) { return datePart(c, 3); }

// ---- formats ----
struct Format {
  std::string name;
  int32_t width = 0, decimals = 0;
  // Tells "BEST." from a format with a written width, so that defaults apply just to the former.
  bool has_width = false;
};
// NAMEw.d (the period required); false when the text is no format name.
bool parseFormat(std::string_view text, Format* f) {
  std::string s = upper(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // "COMMA8.2" splits into name COMMA, width 8 and decimals 2; "8.2" leaves the name empty, and
  // "$" stays part of a name. On a false return, f may be partly filled.
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  f->name = s.substr(0, i);
  size_t w = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // At most five digits, which keeps atoi within the range of int.
  if (i - w > 5) return false;
  f->has_width = i > w;
  f->width = f->has_width ? std::atoi(s.substr(w, i - w).c_str()) : 0;
  if (i >= s.size() || s[i] != '.') return false;
  size_t dpos = ++i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  // Text after the decimals, or more than two digits of them, makes the format invalid.
  if (i != s.size() || i - dpos > 2) return false;
  f->decimals = i > dpos ? std::atoi(s.substr(dpos).c_str()) : 0;
  return true;
}

// The formatted text of a number, right-aligned in the width; 1 when the format has no such
// name or width, 2 when the value does not fit.
int formatNumber(const Format& f, double v, std::string* out) {
  const std::string& n = f.name;
  // Pads on the left to the width, or answers 2 without touching out when the text is too long.
  auto fit = [&](std::string t, int32_t width) {
    if (static_cast<int32_t>(t.size()) > width) return 2;
    *out = std::string(static_cast<size_t>(width) - t.size(), ' ') + t;
    return 0;
  };
  int32_t w = f.width;
  if (n.empty() || n == "BEST" || n == "Z" || n == "COMMA") {
    // A plain w.d format has no default width: "." leaves w at 0 and is refused by the next line.
    if (!f.has_width && !n.empty()) w = n == "BEST" ? 12 : n == "COMMA" ? 6 : 1;
    if (w < 1 || w > 32 || f.decimals >= w) return 1;
    // A missing value prints as a single period, also under Z, which does not fill it with zeros.
    if (missing(v)) return fit(".", w);
    char buf[80];
    if (n == "BEST") {
      if (f.decimals) return 1;
      if (yfxpn(v, w, 0, 99, buf) != 0) return 2;
      *out = std::string(buf, static_cast<size_t>(w));
      return 0;
    }
    // A huge value is cut at 79 characters, which still exceeds the largest width of 32, so fit
    // refuses it instead of showing a shortened number.
    std::snprintf(buf, sizeof buf, "%.*f", f.decimals, v);
    std::string t = buf;
    if (n == "COMMA") {
      size_t neg = t[0] == '-' ? 1 : 0, dot = t.find('.');
      if (dot == std::string::npos) dot = t.size();
      // Inserting from the right keeps the positions further left valid. "-1234567.89" becomes
      // "-1234,567.89" and then "-1,234,567.89"; the bound neg + 3 prevents a comma directly after
      // the sign.
      for (size_t k = dot; k > neg + 3; k -= 3) t.insert(k - 3, ",");
    } else if (n == "Z") {
      bool neg = t[0] == '-';
      std::string digits = neg ? t.substr(1) : t;
      int32_t room = w - (neg ? 1 : 0);
      // Zeros go between sign and digits: -5 in width 4 leaves room for 3, giving "005" and then
      // "-005".
      if (static_cast<int32_t>(digits.size()) < room) digits.insert(0, static_cast<size_t>(room) - digits.size(), '0');
      t = (neg ? "-" : "") + digits;
    }
    return fit(t, w);
  }
  bool date = n == "DATE" || n == "YYMMDD", time = n == "TIME", dt = n == "DATETIME";
  if (!date && !time && !dt) return 1;
  if (!f.has_width) w = n == "DATE" ? 7 : n == "YYMMDD" ? 8 : time ? 8 : 16;
  if (w < 2 || w > 40) return 1;
  if (missing(v)) return fit(".", w);
  // DATETIME counts seconds and the date formats count days, hence the larger limit. Both keep the
  // casts to int64_t in range.
  if (std::fabs(v) > (dt ? 1e14 : 1e9)) return 2;
  auto dateText = [&](int64_t days, int32_t width) -> std::string {
    int64_t y, m, d;
    civilFromDays(days, &y, &m, &d);
    char buf[40];
    if (n == "YYMMDD") {
      // The width picks the layout. For 1 January 1960, 10 or more gives "1960-01-01", 8 or 9
      // gives "60-01-01", and less gives "600101".
      if (width >= 10) std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", (long long)y, (long long)m, (long long)d);
      else if (width >= 8) std::snprintf(buf, sizeof buf, "%02lld-%02lld-%02lld", (long long)(y % 100), (long long)m, (long long)d);
      else std::snprintf(buf, sizeof buf, "%02lld%02lld%02lld", (long long)(y % 100), (long long)m, (long long)d);
    } else if (width >= 9) {
      std::snprintf(buf, sizeof buf, "%02lld%.3s%04lld", (long long)d, kMonths + 3 * (m - 1), (long long)y);
    } else {
      std::snprintf(buf, sizeof buf, "%02lld%.3s%02lld", (long long)d, kMonths + 3 * (m - 1), (long long)(y % 100));
    }
    return buf;
  };
  auto timeText = [](double secs, bool two_digit_hours) {
    int64_t s = static_cast<int64_t>(std::floor(secs));
    bool neg = s < 0;
    // The sign is printed separately, so the divisions work on a positive count. Hours do not wrap
    // at 24: 90000 seconds give "25:00:00".
    if (neg) s = -s;
    char buf[40];
    std::snprintf(buf, sizeof buf, two_digit_hours ? "%s%02lld:%02lld:%02lld" : "%s%lld:%02lld:%02lld",
                  neg ? "-" : "", (long long)(s / 3600),
                  (long long)(s / 60 % 60), (long long)(s % 60));
    return std::string(buf);
  };
  if (date) {
    if (n == "DATE" && w < 5) return 1;
    return fit(dateText(static_cast<int64_t>(std::floor(v)), w), w);
  }
  if (time) return fit(timeText(v, false), w);
  if (w < 7) return 1;
  // Rounding down leaves a time of day that is not negative: -1 is day -1 plus 86399 seconds,
  // printed as "31DEC59:23:59:59".
  int64_t days = static_cast<int64_t>(std::floor(v / 86400));
  // The four-digit year needs 9 + 1 + 8 = 18 characters, so a narrower width uses the short date.
  std::string t = dateText(days, w >= 18 ? 9 : 7) + ":" + timeText(v - static_cast<double>(days) * 86400, true);
  // Cutting at the width drops time parts from the right: width 13 gives "01JAN60:00:00" and width
  // 7 the date alone.
  return fit(t.substr(0, std::min<size_t>(t.size(), static_cast<size_t>(w))), w);
}

uint32_t fnPutn(const Call& c) {
  Format f;
  if (!parseFormat(c.str(2), &f) || (!f.name.empty() && f.name[0] == '$')) {
    c.put("");
    return c.flag(2);
  }
  std::string out;
  int rc = formatNumber(f, c.num(1), &out);
  // A bad format is blamed on argument 2, while a value that does not fit fails the whole call.
  if (rc == 1) {
    c.put("");
    return c.flag(2);
  }
  if (rc == 2) return qov::kFncFailed;
  // The padding from formatNumber is dropped again: 3.5 under 8.2 is formatted as "    3.50" and
  // returned as "3.50".
  size_t b = out.find_first_not_of(' ');
  return c.put(b == std::string::npos ? std::string_view() : std::string_view(out).substr(b));
}
uint32_t fnPutc(const Call& c) {
  Format f;
  if (!parseFormat(c.str(2), &f) || f.decimals || (f.name != "$" && f.name != "$CHAR")) {
    c.put("");
    return c.flag(2);
  }
  std::string_view s = c.str(1);
  // The width can shorten the text but does not pad it.
  if (f.has_width && static_cast<size_t>(f.width) < s.size()) s = s.substr(0, static_cast<size_t>(f.width));
  return c.put(s);
}
uint32_t fnInputn(const Call& c) {
  std::string name = upper(c.str(2));
  // Width, period and decimals are stripped, leaving the bare name: "COMMA8.2" becomes "COMMA".
  // BEST and COMMA are then read with the nameless informat, as "8.2" is.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.' || std::isdigit(static_cast<unsigned char>(name.back()))))
    name.pop_back();
  if (name == "BEST" || name == "COMMA") name.clear();
  void* informat = nullptr;
  if (yfrname(nullptr, name.data(), static_cast<int32_t>(name.size()), 'I', nullptr, &informat) != 0) {
    c.set(missingValue());
    return c.flag(2);
  }
  std::string_view t = c.str(1);
  double v = missingValue();
  // An unreadable text is flagged on argument 1, an unknown informat above on argument 2.
  if (yfxbin(informat, t.data(), static_cast<int32_t>(t.size()), &v) != 0) {
    c.set(missingValue());
    return c.flag(1);
  }
  return c.set(v);
}
// Stands in the PUT and INPUT rows, so those names are found by a lookup but fail when run.
uint32_t fnNotCallable(const Call&) { return qov::kFncFailed; }

// ---- CALL routines: they change their arguments' values in place ----
uint32_t callSortn(const Call& c) {
  std::vector<double> v;
  // The values are copied out first, because the sorted ones are written back over the same
  // arguments.
  for (int64_t i = 1; i <= c.count; ++i) v.push_back(c.num(i));
  // Missing values sort first.
  std::stable_sort(v.begin(), v.end(), [](double a, double b) {
    // stable_sort needs a consistent order: a missing value precedes a number, and two missing
    // values count as equal.
    if (missing(a) != missing(b)) return missing(a);
    return !missing(a) && a < b;
  });
  for (int64_t i = 1; i <= c.count; ++i) {
    FncArg* a = c.arg(i);
    if ((a->type & 3) != qov::kFncArgNumber || !a->value) return c.flag(i);
    *static_cast<double*>(a->value) = v[static_cast<size_t>(i - 1)];
  }
  return 0;
}
uint32_t callSortc(const Call& c) {
  std::vector<void*> records;
  for (int64_t i = 1; i <= c.count; ++i) {
    FncArg* a = c.arg(i);
    // The types are checked before the sort, so a wrong argument leaves the others unchanged.
    if ((a->type & 3) != qov::kFncArgChar || !a->value) return c.flag(i);
    records.push_back(a->value);
  }
  std::stable_sort(records.begin(), records.end(), [](void* x, void* y) {
    auto* a = static_cast<StringRecord*>(x);
    auto* b = static_cast<StringRecord*>(y);
    return std::string_view(a->text ? a->text : "", a->length) < std::string_view(b->text ? b->text : "", b->length);
  });
  // The arguments are pointed at each other's records; no text is copied, so each record keeps its
  // own buffer and capacity.
  for (int64_t i = 1; i <= c.count; ++i) c.arg(i)->value = records[static_cast<size_t>(i - 1)];
  return 0;
}

// ---- the table ----
using Impl = uint32_t (*)(const Call&);
struct FunctionRow {
  const char* name;
  char kind;  // 'u' function, 'b' CALL routine, 'U' format applier
  FncDescription desc;
  Impl impl;
};

// Descriptor words: 3 bits per argument; `all` repeats one descriptor over the whole word.
constexpr uint64_t args(std::initializer_list<uint32_t> list) {
  uint64_t w = 0;
  int k = 0;
  uint32_t last = 0;
  for (uint32_t d : list) w |= static_cast<uint64_t>(d) << (3 * k++), last = d;
  // The last descriptor fills the remaining places up to 21, which take 63 bits of the word. This
  // is how the single N of MIN describes a long argument list.
  for (; k < 21; ++k) w |= static_cast<uint64_t>(last) << (3 * k);
  return w;
}
constexpr uint32_t N = qov::kDescNumeric, C = qov::kDescChar;
constexpr uint32_t kChr = qov::kFncCharResult, kOne = qov::kFncOneArgument;
constexpr FncDescription d(int16_t min, int16_t max, uint32_t flags, uint64_t descriptors) {
  return FncDescription{0, min, max, nullptr, flags, 0, descriptors};
}

// A row is found by name and kind together, so PUTN can stand here as both 'u' and 'U' with one
// implementation. The kFncCharResult flag must agree with what the implementation writes, since
// yfxfn picks the result's type from it.
const FunctionRow kFunctions[] = {
    {"UPCASE", 'u', d(1, 1, kChr | kOne, args({C})), fnUpcase},
    {"KUPCASE", 'u', d(1, 1, kChr | kOne, args({C})), fnUpcase},
    {"LOWCASE", 'u', d(1, 1, kChr | kOne, args({C})), fnLowcase},
    {"SUBSTR", 'u', d(2, 3, kChr, args({C, N, N})), fnSubstr},
    {"KSUBSTR", 'u', d(2, 3, kChr, args({C, N, N})), fnSubstr},
    {"SCAN", 'u', d(2, 3, kChr, args({C, N, C})), fnScan},
    {"KSCAN", 'u', d(2, 3, kChr, args({C, N, C})), fnScan},
    {"TRIM", 'u', d(1, 1, kChr, args({C})), fnTrim},
    {"LEFT", 'u', d(1, 1, kChr | qov::kFncPresetLength, args({C})), fnLeft},
    {"KLEFT", 'u', d(1, 1, kChr | qov::kFncPresetLength, args({C})), fnLeft},
    {"KCMPRES", 'u', d(1, 1, kChr, args({C})), fnCompress},
    {"REVERSE", 'u', d(1, 1, kChr, args({C})), fnReverse},
    {"SYSGET", 'u', d(1, 1, kChr, args({C})), fnSysget},
    {"PUTN", 'u', d(2, 2, kChr, args({N, C})), fnPutn},
    {"PUTC", 'u', d(2, 2, kChr, args({C, C})), fnPutc},
    {"LENGTH", 'u', d(1, 1, kOne, args({C})), fnLength},
    {"KLENGTH", 'u', d(1, 1, kOne, args({C})), fnLength},
    {"INDEX", 'u', d(2, 2, 0, args({C, C})), fnIndex},
    {"KINDEX", 'u', d(2, 2, 0, args({C, C})), fnIndex},
    {"INPUTN", 'u', d(2, 2, 0, args({C, C})), fnInputn},
    {"ABS", 'u', d(1, 1, 0, args({N})), fnAbs},
    {"MOD", 'u', d(2, 2, 0, args({N, N})), fnMod},
    {"ROUND", 'u', d(1, 2, 0, args({N, N})), fnRound},
    {"MIN", 'u', d(1, -1, qov::kFncEmptyAbsent, args({N})), fnMin},
    {"MAX", 'u', d(1, -1, qov::kFncEmptyAbsent, args({N})), fnMax},
    {"SQRT", 'u', d(1, 1, 0, args({N})), fnSqrt},
    {"EXP", 'u', d(1, 1, 0, args({N})), fnExp},
    {"LOG", 'u', d(1, 1, 0, args({N})), fnLog},
    {"TODAY", 'u', d(0, 0, 0, args({N})), fnToday},
    {"MDY", 'u', d(3, 3, 0, args({N, N, N})), fnMdy},
    {"DAY", 'u', d(1, 1, 0, args({N})), fnDay},
    {"MONTH", 'u', d(1, 1, 0, args({N})), fnMonth},
    {"YEAR", 'u', d(1, 1, 0, args({N})), fnYear},
    {"WEEKDAY", 'u', d(1, 1, 0, args({N})), fnWeekday},
    {"PUT", 'u', d(2, 2, kChr | qov::kFncNotCallable, args({C})), fnNotCallable},
    {"INPUT", 'u', d(2, 2, qov::kFncNotCallable, args({C})), fnNotCallable},
    {"SORTN", 'b', d(1, -1, 0, args({N})), callSortn},
    {"SORTC", 'b', d(1, -1, 0, args({C})), callSortc},
    {"PUTN", 'U', d(2, 2, kChr, args({N, C})), fnPutn},
    {"PUTC", 'U', d(2, 2, kChr, args({C, C})), fnPutc},
};

}  // namespace

// Kinds 'u', 'b' and 'U' look in the function table; any other kind is an informat.
int32_t findFunction(const char* name, int32_t length, int32_t kind, void** description,
                     void** handle) {
  // Cleared first, so a failed lookup does not leave an old handle behind.
  if (handle) *handle = nullptr;
  if (!name || length <= 0 || length > 35 || !handle) return qov::kNotFound;
  std::string n = upper(std::string_view(name, static_cast<size_t>(length)));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  // Handle and description point into the static table, so there is nothing to free. The
  // const_cast just fits the void pointers; the rows are constant and must not be written through
  // them.
  for (const FunctionRow& row : kFunctions)
    if (row.kind == kind && n == row.name) {
      *handle = const_cast<FunctionRow*>(&row);
      if (description) *description = const_cast<FncDescription*>(&row.desc);
      return 0;
    }
  return qov::kNotFound;
}

int32_t yfxfn(qov::EnvCtx*, void* handle, FncArgBlock* block, void* result) {
  const auto* row = static_cast<const FunctionRow*>(handle);
  if (!row || !block) return static_cast<int32_t>(qov::kFncFailed);
  // Both result pointers start null, and a CALL routine leaves them so, because its results go
  // into its arguments.
  Call c{block, block->count, nullptr, nullptr};
  if (row->kind != 'b') {
    // The flag alone decides whether result is treated as a StringRecord or a double, so the
    // caller must pass storage that matches the row's description.
    if (row->desc.flags & qov::kFncCharResult) c.text = static_cast<StringRecord*>(result);
    else c.number = static_cast<double*>(result);
  }
  return static_cast<int32_t>(row->impl(c));
}

namespace {
const Provider provideFunctions([](SlotTable& t) { MH_PROVIDE(t, yfxfn); });
}  // namespace

}  // namespace mh
