// The host registry and its services (xaaopen, xaaqkey, xaaclos, yaaqval): an in-memory tree of
// keys with and without values that tests and the session load.
#include "minihost/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/status.h"
#include "minihost/options.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

namespace {
// The family fontconfig gives for "sans-serif", asked once per process.
const std::string& installedSansFamily() {
  static const std::string family = [] {
    std::string f;
    if (FILE* p = popen("fc-match -f '%{family[0]}' sans-serif 2>/dev/null", "r")) {
      char buf[256];
      while (size_t n = std::fread(buf, 1, sizeof buf, p)) f.append(buf, n);
      pclose(p);
    }
    return f.empty() ? std::string("SansSerif") : f;
  }();
  return family;
}
}  // namespace

const std::string& RegistryKey::Value::text() const { return sans_family ? installedSansFamily() : data; }

Registry::Registry() {
  RegistryKey& fonts = keys_[upper("YRD\\FONTS")];
  fonts.path = "YRD\\FONTS";
  for (const char* name : {"GraphDataFont", "GraphLabelFont", "GraphTitleFont"})
    fonts.values.push_back({name, {}, 3, true});
}

void Registry::setKey(std::string_view path) {
  std::string k = upper(path);
  keys_[k].path = std::string(path);
}

void Registry::set(std::string_view path, std::string_view name, std::string_view data,
                   int32_t type) {
  std::string k = upper(path);
  RegistryKey& key = keys_[k];
  key.path = std::string(path);
  for (RegistryKey::Value& v : key.values)
    if (upper(v.name) == upper(name)) {
      v.data = std::string(data);
      v.type = type;
      v.sans_family = false;
      return;
    }
  key.values.push_back({std::string(name), std::string(data), type});
}

RegistryKey* Registry::find(std::string_view path) {
  auto it = keys_.find(upper(path));
  return it == keys_.end() ? nullptr : &it->second;
}

int32_t xaaopen(const char* path, int32_t length, void** key) {
  if (!path || !key) return qov::kNotFound;
  size_t n = length >= 0 ? static_cast<size_t>(length) : std::char_traits<char>::length(path);
  RegistryKey* k = Session::current().registry().find(std::string_view(path, n));
  if (!k) return qov::kNotFound;
  *key = k;
  return 0;
}

int32_t xaaqkey(void* key) {
  return key ? static_cast<int32_t>(static_cast<RegistryKey*>(key)->values.size()) : 0;
}

int32_t xaaclos(void* key) { return 0; }

int32_t xaaeval(void* key, int32_t index, char* name, int32_t name_cap, char* data, int32_t data_cap) {
  if (!key || !name || !data || name_cap < 1 || data_cap < 1) return qov::kNotFound;
  const auto& values = static_cast<RegistryKey*>(key)->values;
  if (index < 0 || static_cast<size_t>(index) >= values.size()) return qov::kNotFound;
  auto put = [](const std::string& s, char* out, int32_t cap) {
    size_t n = std::min(s.size(), static_cast<size_t>(cap - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
  };
  put(values[static_cast<size_t>(index)].name, name, name_cap);
  put(values[static_cast<size_t>(index)].text(), data, data_cap);
  return 0;
}

// A value of an open key, size first, then value: with no buffer (or a capacity too small)
// *length is the value's size and the status kMoreData; otherwise the value is copied and
// *length is the number of bytes copied. No terminator is added. *type (when asked) is the
// value's type: 3 text, 1 bytes.
int32_t yaaqval(void* key, const char* name, int32_t name_len, char* buffer, int32_t capacity,
                int32_t* length, int32_t* type) {
  if (!key || !name || !length) return qov::kNotFound;
  std::string n = upper(std::string_view(
      name, name_len >= 0 ? static_cast<size_t>(name_len) : std::char_traits<char>::length(name)));
  for (const RegistryKey::Value& v : static_cast<RegistryKey*>(key)->values) {
    if (upper(v.name) != n) continue;
    const std::string& data = v.text();
    if (type) *type = v.type;
    int32_t size = static_cast<int32_t>(data.size());
    if (!buffer || capacity < size) {
      *length = size;
      return qov::kMoreData;
    }
    std::memcpy(buffer, data.data(), data.size());
    *length = size;
    return 0;
  }
  return qov::kNotFound;
}

namespace {
const Provider provideRegistry([](SlotTable& t) {
  MH_PROVIDE(t, xaaopen);
  MH_PROVIDE(t, xaaqkey);
  MH_PROVIDE(t, xaaclos);
  MH_PROVIDE(t, xaaeval);
  MH_PROVIDE(t, yaaqval);
});
}  // namespace

}  // namespace mh
