// The session's debug words (zbugi), the locale-specific font registry key (zkfntkey), the
// wait on kernel objects through a thread (kqWait) and min.
#include <cstring>

#include "frame/support.h"
#include "frame/text.h"
#include "host/services.h"

namespace {

constexpr int32_t kDebugWordsOption = 4163;
constexpr int32_t kDebugListCapacity = 1024;
constexpr int32_t kFontKeyWork = 255;  // the registry's longest key path
constexpr int32_t kLanguageCode = 2;
constexpr int32_t kPrintOptionDebug = 28;

using Byte = unsigned char;

struct Classes {
  const uint8_t* cls = qov::gcb()->char_class;
  const uint8_t* up = qov::gcb()->upcase;
  bool blank(char c) const { return cls[static_cast<Byte>(c)] & qov::kClassBlank; }
  bool nameChar(char c) const {
    return cls[static_cast<Byte>(c)] & (qov::kClassLetter | qov::kClassDigit | qov::kClassUnderscore);
  }
  bool same(char a, char b) const { return up[static_cast<Byte>(a)] == up[static_cast<Byte>(b)]; }
};

// The level a matching list word gives: its "=n" when it has one that reads as a number.
int32_t levelOf(const Classes& c, const char* rest) {
  const char* end = rest;
  while (*end && !c.blank(*end)) ++end;
  const char* eq = static_cast<const char*>(std::memchr(rest, '=', static_cast<size_t>(end - rest)));
  if (!eq) return 1;
  int64_t value = 0;
  if (wzrlchr(eq + 1, static_cast<int32_t>(end - eq - 1), 0, &value) != 0) return 1;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t zbugi(const char* word) {
  if (!word) return 0;
  // One byte more than the option may fill, for the NUL that ends the list.
  char list[kDebugListCapacity + 1];
  char* text = list;
  int32_t length = kDebugListCapacity;
  if (xyrcgef(nullptr, kDebugWordsOption, 0, &text, &length, nullptr, qov::currentEnv()) < 0 ||
      text != list || length <= 0)
    return 0;
  list[length < kDebugListCapacity ? length : kDebugListCapacity] = 0;

  const Classes c;
  if (*word == '-') {
    ++word;
    while (*word && c.blank(*word)) ++word;
  }
  int32_t result = 0;
  const char* s = list;
  while (*s) {
    while (*s && c.blank(*s)) ++s;
    if (!*s) break;
    const char* q = word;
    while (*q && !c.blank(*q) && *s && c.same(*s, *q)) ++s, ++q;
    bool consumed = *q == 0 || c.blank(*q);
    if (!consumed && *s == '*') {  // a prefix pattern: "*" ends the list word's part
      ++s;
      consumed = true;
    }
    if (consumed && !c.nameChar(*s)) result = levelOf(c, s);  // a later match overrides
    while (*s && !c.blank(*s)) ++s;
  }
  if (result != 0) {
    xpselec(0, -1);
    xpopset(0, kPrintOptionDebug, 1);
    xpselec(0, 0);
  }
  return result;
}

namespace {

// Appends "\" and name to the base key in work and returns the key's length when that key
// opens, has values and fits out; else 0. The fit test comes before the work buffer is
// written, so a long locale or language code never runs past it.
int32_t trySubKey(char* work, int32_t base_len, const char* name, int32_t name_len, char* out,
                  int32_t capacity) {
  const int32_t total = base_len + 1 + name_len;
  if (name_len <= 0 || total > capacity || total > kFontKeyWork) return 0;
  work[base_len] = '\\';
  std::memcpy(work + base_len + 1, name, static_cast<size_t>(name_len));
  work[total] = 0;
  wztxxlt(2, work, work, total);
  void* key = nullptr;
  if (xaaopen(work, total, &key) != 0) return 0;
  int32_t values = xaaqkey(key);
  xaaclos(key);
  if (values <= 0) return 0;
  std::memcpy(out, work, static_cast<size_t>(total));
  if (total < capacity) out[total] = 0;
  return total;
}

}  // namespace

int32_t zkfntkey(const char* base, char* out, int32_t capacity) {
  const int32_t base_len = wzstlen(base);
  if (!out || base_len > capacity) return 0;
  std::memcpy(out, base, static_cast<size_t>(base_len));
  if (base_len < capacity) out[base_len] = 0;
  if (base_len > kFontKeyWork) return base_len;
  char work[kFontKeyWork + 1] = {};
  std::memcpy(work, base, static_cast<size_t>(base_len));

  qov::EnvCtx* env = qov::currentEnv();
  const qov::LocaleInfo* locale = nullptr;
  if (wztxgcli(env, &locale) != 0 || !locale || !locale->name || locale->name_len < 5)
    return base_len;
  if (int32_t n = trySubKey(work, base_len, locale->name, locale->name_len, out, capacity))
    return n;
  const char* language = nullptr;
  if (wzsxglc(env, kLanguageCode, &language) != 0 || !language || !*language) return base_len;
  if (int32_t n = trySubKey(work, base_len, language, wzstlen(language), out, capacity)) return n;
  return base_len;
}

int32_t kqWait(void* thread, int32_t count, void* objects, int64_t value, int32_t flag,
               int32_t value2) {
  auto* kernel = static_cast<qov::KernelHandle*>(Exported_KQHandle);
  auto* t = static_cast<qov::KernelThread*>(thread);
  if (!thread || thread == kernel)
    t = !kernel ? nullptr : kernel->current_thread ? kernel->current_thread : kernel->default_thread;
  if (!t || !t->ops || !t->ops->wait) return qov::kNoThread;
  return t->ops->wait(t, count, objects, value, static_cast<uint8_t>(flag), value2);
}

int32_t min(int32_t a, int32_t b) { return a < b ? a : b; }
