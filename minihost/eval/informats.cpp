// Informats found by name (yfrname kind 'I'), applied to a text (yfxbin) and released
// (yfrdel): DATE (ddMONyy or ddMONyyyy, days since 1 January 1960), TIME (hh:mm[:ss[.f]],
// seconds), DATETIME (a date, ":" or a blank, a time; seconds since 1960) and the standard
// numeric informat (blank name).
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "minihost/eval/eval_host.h"
#include "minihost/options.h"
#include "minihost/slots.h"

namespace mh {

namespace {

// Turns text into a double by a named rule. yfrname resolves a name to a handle that points into a
// constant table, and yfxbin hands that row's kind to apply, which trims blanks and runs the
// matching reader. The date and time readers share a cursor that each moves past what it read, so
// a datetime is the two run in sequence. Text left over after the last reader makes the whole
// conversion fail.
enum class Informat { kNumeric, kDate, kTime, kDatetime };

struct InformatRow {
  std::string_view name;
  Informat kind;
};
// Handles point at these rows, so the table needs static storage. The empty name is what a blank
// name becomes once yfrname has stripped it.
constexpr InformatRow kInformats[] = {
    {"", Informat::kNumeric}, {"DATE", Informat::kDate}, {"TIME", Informat::kTime},
    {"DATETIME", Informat::kDatetime},
};

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so a leap day falls at the end of a year. 1 January 1960 becomes
  // month 10 of 1959 and gives -3653.
  y -= m <= 2;
  // Division truncates toward zero; taking off 399 first rounds a negative year down to its own
  // 400-year era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads 1 to max digits at text[i]; false when there is none.
bool digits(std::string_view s, size_t& i, size_t max, int64_t* out) {
  size_t start = i;
  int64_t v = 0;
  while (i < s.size() && i - start < max && std::isdigit(static_cast<unsigned char>(s[i])))
    v = v * 10 + (s[i++] - '0');
  *out = v;
  // With no digit, i has not moved; max also keeps v far from overflow.
  return i > start;
}

// ddMONyy or ddMONyyyy at s[i]; two-digit years from 1926 to 2025.
bool readDate(std::string_view s, size_t& i, double* days) {
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  int64_t day = 0, year = 0;
  if (!digits(s, i, 2, &day) || i + 3 > s.size()) return false;
  char mon[3];
  for (int k = 0; k < 3; ++k) mon[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + k])));
  size_t m = kMonths.find(std::string_view(mon, 3));
  // A hit off a multiple of 3 straddles two names, such as "ANF" at 1.
  if (m == std::string_view::npos || m % 3) return false;
  i += 3;
  size_t year_start = i;
  if (!digits(s, i, 4, &year)) return false;
  size_t year_digits = i - year_start;
  // 25 gives 2025 and 26 gives 1926; one or three digits are refused.
  if (year_digits == 2) year += year < 26 ? 2000 : 1900;
  else if (year_digits != 4) return false;
  int64_t month = static_cast<int64_t>(m / 3) + 1;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t last = kDays[month - 1] + (month == 2 && leap(year));
  if (day < 1 || day > last) return false;
  *days = static_cast<double>(daysFromCivil(year, month, day) - daysFromCivil(1960, 1, 1));
  return true;
}

// hh:mm[:ss[.fff]] at s[i].
bool readTime(std::string_view s, size_t& i, double* seconds) {
  int64_t h = 0, m = 0, sec = 0;
  // Hours may exceed 23, so 100:00 reads as 360000 seconds.
  if (!digits(s, i, 6, &h) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!digits(s, i, 2, &m) || m > 59) return false;
  double fraction = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!digits(s, i, 2, &sec) || sec > 59) return false;
    if (i < s.size() && s[i] == '.') {
      double scale = 0.1;
      for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, scale /= 10)
        fraction += (s[i] - '0') * scale;
    }
  }
  *seconds = static_cast<double>(h * 3600 + m * 60 + sec) + fraction;
  return true;
}

int32_t apply(Informat kind, std::string_view s, double* value) {
  size_t b = s.find_first_not_of(' ');
  // Blank text is a valid missing number, but an error for the other kinds.
  if (b == std::string_view::npos) {
    *value = missingValue();
    return kind == Informat::kNumeric ? 0 : kNotANumber;
  }
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  size_t i = 0;
  double date = 0, time = 0;
  bool ok = false;
  switch (kind) {
    case Informat::kNumeric:
      return parseNumber(s.data(), static_cast<int32_t>(s.size()), value);
    case Informat::kDate:
      ok = readDate(s, i, &date);
      *value = date;
      break;
    case Informat::kTime:
      ok = readTime(s, i, &time);
      *value = time;
      break;
    case Informat::kDatetime:
      // The order matters: the separator is checked before ++i steps over it. "02JAN1960:01:00"
      // gives 1 * 86400 + 3600 = 90000.
      ok = readDate(s, i, &date) && i < s.size() && (s[i] == ':' || s[i] == ' ') &&
           readTime(s, ++i, &time);
      *value = date * 86400 + time;
      break;
  }
  // Trailing characters fail here, such as the fifth digit of a year.
  return ok && i == s.size() ? 0 : kNotANumber;
}

}  // namespace

int32_t yfrname(qov::EnvCtx* env, const char* name, int32_t length, int32_t kind,
                void** description, void** handle) {
  if (kind == 'u' || kind == 'b' || kind == 'U')
    return findFunction(name, length, kind, description, handle);
  // Cleared before the checks, so a failed informat lookup leaves a null handle.
  if (handle) *handle = nullptr;
  if (kind != 'I' || !name || length < 0 || !handle) return qov::kNotFound;
  std::string n = upper(std::string_view(name, static_cast<size_t>(length)));
  while (!n.empty() && n.back() == ' ') n.pop_back();
  for (const InformatRow& row : kInformats)
    if (row.name == n) {
      *handle = const_cast<InformatRow*>(&row);
      return 0;
    }
  return qov::kNotFound;
}

// A null informat means the numeric one. Null text or a negative width yields a missing value with
// kNotANumber, before the width is cast to an unsigned size.
int32_t yfxbin(void* informat, const char* text, int32_t width, double* value) {
  const auto* row = static_cast<const InformatRow*>(informat);
  double d = missingValue();
  int32_t rc = !text || width < 0 ? kNotANumber
               : apply(row ? row->kind : Informat::kNumeric,
                       std::string_view(text, static_cast<size_t>(width)), &d);
  if (value) *value = d;
  return rc;
}

int32_t yfrdel(void* handle) { return 0; }  // informats are static rows

namespace {
const Provider provideInformats([](SlotTable& t) {
  MH_PROVIDE(t, yfrname);
  MH_PROVIDE(t, yfxbin);
  MH_PROVIDE(t, yfrdel);
});
}  // namespace

}  // namespace mh
