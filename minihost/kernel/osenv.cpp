// The kernel's operating-system environment: minihost's overlay of the process environment.
// Setting a variable changes the overlay only (never setenv, so threads that read the
// process environment meanwhile never race with a write); programs minihost starts get
// the overlay's values.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "host/kernel.h"
#include "host/status.h"
#include "minihost/kernel/kernel.h"
#include "minihost/session.h"

namespace mh {
namespace {

// An entry holding nullopt is not the same as no entry: it hides the process variable of that
// name, while a missing entry lets osenvGet fall through to getenv.
std::map<std::string, std::optional<std::string>>& overlay() {
  static std::map<std::string, std::optional<std::string>> m;
  return m;
}
int64_t g_sets = 0;

// The variable name of a wide "OSENV.NAME" (Latin-1 characters), or empty.
std::string varName(const char32_t* name, int32_t length) {
  static constexpr char32_t kPrefix[] = U"OSENV.";
  // Six characters are the prefix alone, so a name needs at least one more. Each rejection gives
  // an empty string, which osenvGet reports as not set and setEnv refuses.
  if (!name || length <= 6) return {};
  for (int i = 0; i < 6; ++i)
    if (name[i] != kPrefix[i]) return {};
  std::string n;
  for (int32_t i = 6; i < length; ++i) {
    // A NUL would cut the name short in getenv, and '=' separates name from value in the
    // environment.
    if (name[i] == 0 || name[i] > 0xFF || name[i] == '=') return {};
    n.push_back(static_cast<char>(name[i]));
  }
  return n;
}

// UTF-8 to wide characters and back (the process environment is UTF-8).
std::u32string fromUtf8(const std::string& s) {
  std::u32string w;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes, or -1 for a stray one. For C3 A9, n is 1, the mask
    // 0x1F leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    int n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    char32_t v = n <= 0 ? c : c & (0x3F >> n);
    size_t j = 1;
    for (; n > 0 && j <= static_cast<size_t>(n) && i + j < s.size(); ++j)
      v = (v << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
    w.push_back(n < 0 ? 0xFFFD : v);
    i += n <= 0 ? 1 : j;
  }
  return w;
}

int32_t getEnv(qov::KernelHandle*, const char32_t* name, int32_t length, char32_t* out,
               int32_t capacity, int32_t* out_length) {
  std::optional<std::string> v = osenvGet(varName(name, length));
  if (!v) return qov::kNotFound;
  std::u32string w = fromUtf8(*v);
  int32_t n = static_cast<int32_t>(w.size());
  // The length, in wide characters, is stored before the buffer tests, so a caller can ask with a
  // null buffer and call again with enough room.
  if (out_length) *out_length = n;
  if (!out) return qov::kEnvShortBuffer;
  if (capacity < n) return qov::kEnvShortBuffer;
  std::copy(w.begin(), w.end(), out);
  return 0;
}

int32_t envExists(qov::KernelHandle*, const char32_t* name, int32_t length) {
  return osenvGet(varName(name, length)) ? 1 : 0;
}

int32_t setEnv(qov::KernelHandle*, const char32_t* name, int32_t length, int32_t replace,
               int32_t char_size, const char32_t* value, int32_t value_length) {
  std::string n = varName(name, length);
  if (n.empty() || char_size != 4 || value_length < 0 || (value_length > 0 && !value))
    return qov::kUnsupported;
  // Without replace, a variable found in the overlay or the process environment is kept, and the
  // call still succeeds without being counted.
  if (!replace && osenvGet(n)) return 0;
  std::string v;
  for (int32_t i = 0; i < value_length; ++i) {
    char32_t c = value[i];
    // The text is built in a local string, so refusing a NUL here leaves the overlay as it was.
    if (c == 0) return qov::kUnsupported;
    if (c < 0x80) v.push_back(static_cast<char>(c));
    else if (c < 0x800) v += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      v += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
    else
      v += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  ++g_sets;
  overlay()[n] = v;
  return 0;
}

const Provider provideOsenv([](SlotTable&) {
  qov::KernelOps& k = kernelOps();
  k.get_env = getEnv;
  k.env_exists = envExists;
  k.set_env = setEnv;
});

}  // namespace

std::optional<std::string> osenvGet(const std::string& name) {
  if (name.empty()) return std::nullopt;
  auto it = overlay().find(name);
  // The overlay's answer is final, even when it is nullopt.
  if (it != overlay().end()) return it->second;
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Passing nullopt makes the variable look unset; g_sets counts only the sets made through setEnv.
void osenvOverride(const std::string& name, std::optional<std::string> value) {
  overlay()[name] = std::move(value);
}
void osenvReset() {
  overlay().clear();
  g_sets = 0;
}
int64_t osenvSets() { return g_sets; }

}  // namespace mh
