// Session options, by number and by name. A character option keeps its text, a numeric
// one its value; each has the host's type word. Tests and "-o NAME=VALUE" set them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mh {

// One write through yyrcset or yyrnset, in call order (tests assert on it).
struct OptionWrite {
  std::string name;
  int32_t number = 0;
  int32_t flags = 0;
};

struct Option {
  std::string name;    // upper case, may be empty for a number-only option
  int32_t number = 0;  // 0 for a name-only option
  bool is_text = true;
  std::string text;
  double value = 0;
  int32_t type = 0;    // the host's type word
};

class Options {
 public:
  Options();
  // NAME=VALUE or NUMBER=VALUE of a known option (settingError is empty); false otherwise.
  bool parseSetting(std::string_view setting);
  void setText(std::string_view name, int32_t number, std::string_view text, int32_t type = 0);
  void setNumber(std::string_view name, int32_t number, double value, int32_t type = 0);
  Option* byNumber(int32_t number);
  Option* byName(std::string_view name);
  // Finds by name when given, else by number.
  Option* find(const char* name, int32_t name_len, int32_t number);
  std::vector<OptionWrite>& writes() { return writes_; }
  // Called after every write, so that what mirrors the options (the macro processor's
  // options block) follows them.
  std::function<void()> on_change;

 private:
  Option& slot(std::string_view name, int32_t number);
  std::map<int32_t, Option> by_number_;
  std::map<std::string, Option> by_name_only_;
  std::vector<OptionWrite> writes_;
};

// Why "-o" refuses a setting (an unknown or empty name, a value that is no number for a
// numeric option), or empty when it is accepted.
std::string settingError(std::string_view setting);

// The text in ASCII upper case (names, keys and keywords that minihost compares case-blind).
std::string upper(std::string_view s);

}  // namespace mh
