// Number services the macro processor calls: decimal text to a 64-bit integer (wzrmchr),
// text to a double (yfxin, through parseNumber, which the evaluator's services share) and a
// double to text with a width and format (yfxpn, format 99: the shortest text that fits).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/status.h"
#include "minihost/numbers.h"
#include "minihost/slots.h"

namespace mh {

namespace {
constexpr int32_t kNoInformatValue = qov::kNotInteger;
}  // namespace

// *used counts the digits of a number too large too.
int32_t wzrmchr(const char* text, int32_t length, int32_t mode, int64_t* value, int32_t* used) {
  if (used) *used = 0;
  if (!text || length <= 0) return kNotANumber;
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t digits = i;
  uint64_t v = 0;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool too_large = false;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    if (too_large || v > (limit - d) / 10) too_large = true;
    else v = v * 10 + d;
  }
  if (i == digits) return kNotANumber;
  if (used) *used = i;
  if (too_large) v = limit;
  if (value) *value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return too_large ? qov::kNumberTooLarge : 0;
}

int32_t parseNumber(const char* text, int32_t length, double* value) {
  *value = missingValue();
  if (!text || length < 0) return kNotANumber;
  std::string s(text, static_cast<size_t>(length));
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  if (b == std::string::npos) return 0;
  s = s.substr(b, e - b + 1);
  if (s == ".") return 0;
  if (s.find_first_not_of("0123456789+-.eE") != std::string::npos) return kNotANumber;
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return kNotANumber;
  if (std::isinf(d)) return qov::kNumberTooLarge;
  *value = errno == ERANGE ? 0.0 : d;  // an underflow reads as 0
  return 0;
}

// A decimal number with optional exponent, blanks around it; "." is the missing value.
// Whatever is no number, too large included, answers 0x80002001 with the missing value.
int32_t yfxin(const char* text, int32_t length, double* value) {
  double d;
  int32_t rc = parseNumber(text, length, &d);
  if (value) *value = rc == 0 ? d : missingValue();
  return rc == 0 ? 0 : kNoInformatValue;
}

// Writes the number right-justified in width characters of out.
int32_t yfxpn(double value, int32_t width, int32_t decimals, int32_t format, char* out) {
  if (!out || width <= 0 || width > 64) return kNoInformatValue;
  std::memset(out, ' ', static_cast<size_t>(width));
  char text[80];
  int n = 0;
  if (isMissingValue(value) || std::isnan(value)) {
    text[0] = '.';
    n = 1;
  } else if (format == 99) {
    n = -1;
    if (std::fabs(value) < 1e18 && value == std::trunc(value)) {
      n = std::snprintf(text, sizeof text, "%.0f", value);
    } else {
      for (int precision = 15; precision >= 1; --precision) {
        // The most digits that fit the width.
        n = std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (n <= width) break;
      }
    }
  } else {
    n = std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value);
  }
  if (n <= 0 || n > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return qov::kNumberTooLarge;
  }
  std::memcpy(out + (width - n), text, static_cast<size_t>(n));
  return 0;
}

namespace {
const Provider provideNumbers([](SlotTable& t) {
  MH_PROVIDE(t, wzrmchr);
  MH_PROVIDE(t, yfxin);
  MH_PROVIDE(t, yfxpn);
});
}  // namespace

}  // namespace mh
