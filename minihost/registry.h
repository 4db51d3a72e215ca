// The host registry: keys by path ("YRD\FONTS\EN_US"), each with named values. Paths are
// compared without regard to case. Tests load fixtures with set().
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mh {

struct RegistryKey {
  std::string path;
  struct Value {
    std::string name, data;
    int32_t type;  // 3 text, 1 bytes
    // The data is the installed sans-serif family, asked of fontconfig when first read:
    // asking costs a process, and most runs never read it.
    bool sans_family = false;
    const std::string& text() const;
  };
  std::vector<Value> values;  // in insertion order
};

class Registry {
 public:
  // Holds YRD\FONTS: the logical fonts of graphs, all the installed sans-serif family.
  Registry();
  void setKey(std::string_view path);
  void set(std::string_view path, std::string_view name, std::string_view data, int32_t type = 3);
  RegistryKey* find(std::string_view path);
  void clear() { keys_.clear(); }

 private:
  std::map<std::string, RegistryKey> keys_;
};

}  // namespace mh
