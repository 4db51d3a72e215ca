// Text services: case, numbers, formatting into a buffer, print settings, the multi-byte
// services of vector 4 and the session locale.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/status.h"
#include "minihost/numbers.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {

// Implements text and print services as plain functions, which the Provider object at the end puts
// into the slot table of each new session. Case work covers ASCII letters only. Print settings are
// kept for the whole process and outlast a session, while language and locale are read from the
// current session at each call.
int32_t wzstrup(char* text, int32_t length) {
  for (int32_t i = 0; text && i < length; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
  return 0;
}

int32_t wzstrlo(char* text, int32_t length) {
  // A null text or a length of 0 or less skips the loop. 'Q' (81) becomes 'q' (113).
  for (int32_t i = 0; text && i < length; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
  return 0;
}

// Decimal text (blanks around it allowed, an optional sign) to a 64-bit integer: the whole
// text must be the number. *value is set only when the answer is 0.
int32_t wzrlchr(const char* text, int32_t length, int32_t mode, int64_t* value) {
  int64_t v = 0;
  int32_t used = 0;
  int32_t rc = wzrmchr(text, length, 1, &v, &used);
  if (rc == kNotANumber) return qov::kNotInteger;
  while (used < length && text[used] == ' ') ++used;
  // Tested before the other statuses, so leftover text gives kNotInteger whatever else was
  // reported. If the number in "42 x" ends at used = 2, the blank moves it to 3, still short of 4,
  // and the text is refused.
  if (used < length) return qov::kNotInteger;
  if (rc != 0) return rc;
  if (value) *value = v;
  return 0;
}

int32_t xpsstr(char* buffer, int64_t capacity, const char* format, ...) {
  if (!buffer || capacity <= 0 || !format) return 0;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, ap);
  va_end(ap);
  if (n < 0) return 0;
  // vsnprintf returns the length the full text would need, so a cut text is reported by what fits
  // before the terminator: 10 characters into a capacity of 8 give 7.
  return static_cast<int32_t>(n < capacity ? n : capacity - 1);
}

namespace {
int g_print_destination = 0;
int g_print_options[64] = {};
}  // namespace

int32_t xpselec(int32_t unit, int32_t destination) {
  g_print_destination = destination;
  return 0;
}

int32_t xpopset(int32_t unit, int32_t option, int32_t value) {
  // An option outside 0 to 63 is ignored, yet the answer is still 0; printOption() reads such an
  // option as 0.
  if (option >= 0 && option < 64) g_print_options[option] = value;
  return 0;
}

int32_t printOption(int option) { return (option >= 0 && option < 64) ? g_print_options[option] : 0; }

// ---- vector 4. minihost's multi-byte session is UTF-8: case folding applies to ASCII
// letters only, other bytes compare as they are.
namespace {
// Leaves bytes from 128 up alone, so the parts of a multi-byte UTF-8 character are not altered.
uint8_t fold(uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 32) : b; }
}  // namespace

int32_t wzsxeqn(const char* a, int32_t alen, const char* b, int32_t blen) {
  // Lengths must match exactly: "AB" and "AB " differ here, though wzsxcmn finds them equal.
  if (alen != blen) return 0;
  for (int32_t i = 0; i < alen; ++i)
    if (fold(static_cast<uint8_t>(a[i])) != fold(static_cast<uint8_t>(b[i]))) return 0;
  return 1;
}

// Pads the shorter text with blanks and returns the 1-based position of the first difference,
// negative when a sorts lower. "abc" against "ABD" differs at i = 2, where 'C' < 'D', and gives
// -3. A null text counts as empty.
int32_t wzsxcmn(const char* a, int32_t alen, const char* b, int32_t blen) {
  if (!a) alen = 0;
  if (!b) blen = 0;
  int32_t n = alen > blen ? alen : blen;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t x = fold(i < alen ? static_cast<uint8_t>(a[i]) : ' ');
    uint8_t y = fold(i < blen ? static_cast<uint8_t>(b[i]) : ' ');
    if (x != y) return x < y ? -(i + 1) : i + 1;
  }
  return 0;
}

// Copies the smaller of the two lengths, with no padding or terminator, and returns 0 even when
// the text was cut. memmove allows the buffers to overlap.
int32_t wzsxcch(const char* src, int32_t slen, char* dst, int32_t dlen, int32_t mode) {
  int32_t n = slen < dlen ? slen : dlen;
  if (n > 0 && src != dst) std::memmove(dst, src, static_cast<size_t>(n));
  return 0;
}

int32_t wzsxrch(const char* src, int32_t slen, char* dst, int32_t dlen, int32_t mode) {
  return wzsxcch(src, slen, dst, dlen, mode);
}

// The caller gets a pointer into the session's own string, good only until the language changes or
// the session ends.
int32_t wzsxglc(qov::EnvCtx* env, int32_t kind, const char** text) {
  if (!text) return qov::kNotFound;
  *text = Session::current().language.c_str();
  return 0;
}

int32_t wztxgcli(qov::EnvCtx* env, const qov::LocaleInfo** info) {
  // One record shared by all callers: each call overwrites it, so a pointer from an earlier call
  // then shows the latest locale.
  static qov::LocaleInfo li;
  const std::string& loc = Session::current().locale;
  li.name = loc.c_str();
  li.name_len = static_cast<uint16_t>(loc.size());
  if (info) *info = &li;
  return 0;
}

// Does not return to the module: TaskEnd carries the code up to runTask.
void xexit(int32_t code, int32_t flag) { endTask(code, "xexit"); }

namespace {
// MH_PROVIDE casts each function to its service's type, so a signature that differs fails to
// compile.
const Provider provideText([](SlotTable& t) {
  MH_PROVIDE(t, wzstrup);
  MH_PROVIDE(t, wzstrlo);
  MH_PROVIDE(t, wzrlchr);
  MH_PROVIDE(t, xpsstr);
  MH_PROVIDE(t, xpselec);
  MH_PROVIDE(t, xpopset);
  MH_PROVIDE(t, wzsxeqn);
  MH_PROVIDE(t, wzsxcmn);
  MH_PROVIDE(t, wzsxcch);
  MH_PROVIDE(t, wzsxrch);
  MH_PROVIDE(t, wzsxglc);
  MH_PROVIDE(t, wztxgcli);
  MH_PROVIDE(t, xexit);
});
}  // namespace

}  // namespace mh
