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
  std::vector<std::pair<std::string, std::string>> values;  // name, data, in insertion order
};

class Registry {
 public:
  void setKey(std::string_view path);
  void set(std::string_view path, std::string_view name, std::string_view data);
  RegistryKey* find(std::string_view path);
  void clear() { keys_.clear(); }

 private:
  std::map<std::string, RegistryKey> keys_;
};

}  // namespace mh
