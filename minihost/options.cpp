// Session options and the services that read and write them (yyrcgef, yyrfree, yyrngef,
// yyrcset, yyrnset).
#include "minihost/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/options.h"
#include "host/status.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

namespace {
// The session options: the one list "-o" accepts, by name or by number (a row with both lets
// "-o NAME=..." and a read by number meet). Every option that some code reads has a row here.
struct KnownOption {
  const char* name;
  int32_t number;
  bool is_text;  // a character option; else a number
};
constexpr KnownOption kKnown[] = {
    {"DEBUG", 4163, true},  // the session's debug-word list
    // what the word scanner's set-up reads and writes back (bootprep)
    {"", 4413, true}, {"", 4629, true}, {"", 4351, true}, {"", 4150, true}, {"", 4262, true},
    {"", 4353, true}, {"", 4357, true}, {"", 4200, true}, {"", 4188, false}, {"", 4253, false},
    {"", 4350, false}, {"", 4360, false}, {"", 4126, false}, {"", 4138, false}, {"", 4264, false},
    {"", 4294, false}, {"", 4287, false}, {"", 4257, false}, {"", 4455, false}, {"", 4286, false},
    {"", 4288, false}, {"", 4361, false}, {"", 4371, false}, {"", 4218, false}, {"", 4232, false},
    {"", 4289, false}, {"", 4292, false}, {"", 4372, false}, {"", 4136, false}, {"", 4254, false},
    {"", 4127, false}, {"", 4387, false}, {"", 4258, false}, {"", 4333, false},
    {"FORMATLOG", 0, false}, {"SPOOL", 0, false},
    // what the automatic macro variables read
    {"DEVICE", 0, true}, {"SYSPARM", 0, true}, {"CPUCOUNT", 0, false},
    // the Java extension's libjvm and jar, and the display the JVM gets
    {"JVMLIB", 0, true}, {"JVMJAR", 0, true}, {"DISPLAY", 0, true},
    // what the macro statements and the evaluator read
    {"HOSTCMD", 0, false},      // 1: %SYSEXEC, %TSO and %CMS run operating-system commands
    {"MINOPERATOR", 0, false},  // 1: the IN operator is recognised
    {"MINDELIMITER", 0, true},  // the IN-list delimiter (one character; blank when empty)
    {"NOTES", 4304, false}, {"DMR", 0, false}, {"RUNMODE", 0, false},
    // the macro processor's options block, and 4520: write execution records
    {"TRACE_NOTES", 0, false}, {"NESTING_PATH", 0, false}, {"SOURCE_NOTES", 0, false},
    {"DESCRIPTION_NOTES", 0, false}, {"GENERIC_NOTES", 0, false}, {"COMPILE_NOTES", 0, false},
    {"RESOLVE_ALL", 0, false}, {"STORED_SEARCH", 0, false}, {"STORED_LIBREF", 0, true},
    {"MAUTOSOURCE", 0, false}, {"AUTOCALL_LIBS", 0, true}, {"AUTOCALL_RETRY", 0, false},
    {"AUTOCALL_NOTES", 0, false}, {"AUTOCALL_SOURCE_DES", 0, false},  // autocall notes; the path as description
    {"MACRO_KEY_FILE", 0, true},  // the path of the secured macros' key
    {"", 4520, false},
    // Graph output: the image format, base name, size and resolution, the image map, and
    // the text written for a missing value.
    {"OUTPUTFMT", 0, true}, {"IMAGENAME", 0, true}, {"WIDTH", 0, true}, {"HEIGHT", 0, true},
    {"IMAGEMAP", 0, false}, {"DPI", 0, false}, {"MISSING", 4284, true},
    // the Nth call of the fileref, image-module, object-creation and Java call services fails;
    // the renderer's fonts
    {"FAILCALL", 0, false}, {"FONTSLOC", 0, true},
};

const KnownOption* knownOption(std::string_view name, int32_t number) {
  const std::string n = upper(name);
  for (const KnownOption& k : kKnown)
    if (number ? k.number == number : (!n.empty() && n == k.name)) return &k;
  return nullptr;
}

bool allDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// A number as the shortest text that reads back as the same value ("4", not "4.000000").
std::string numberText(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}
}  // namespace

Options::Options() {
  for (const KnownOption& k : kKnown) {
    Option& o = slot(k.name, k.number);
    o.is_text = k.is_text;
  }
  unsigned cpus = std::thread::hardware_concurrency();
  setNumber("CPUCOUNT", 0, cpus ? cpus : 1);
  setNumber("NOTES", 0, 1);  // notes are written unless NOTES=0
  setNumber("MAUTOSOURCE", 0, 1);
  setText("MISSING", 0, ".");
}

Option& Options::slot(std::string_view name, int32_t number) {
  const std::string n = upper(name);
  if (number == 0 && !n.empty())
    for (const KnownOption& k : kKnown)
      if (n == k.name) number = k.number;
  Option* o = nullptr;
  if (number != 0) {
    o = &by_number_[number];
    o->number = number;
  } else {
    for (auto it = by_number_.begin(); it != by_number_.end() && !o; ++it)
      if (it->second.name == n) o = &it->second;
    if (!o) o = &by_name_only_[n];
  }
  if (!n.empty()) o->name = n;
  return *o;
}

std::string settingError(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return "a setting is NAME=VALUE";
  std::string_view name = s.substr(0, eq), value = s.substr(eq + 1);
  if (name.empty()) return "the option name is missing";
  int32_t number = allDigits(name) && name.size() < 10 ? std::atoi(std::string(name).c_str()) : 0;
  const KnownOption* k = knownOption(number ? std::string_view() : name, number);
  if (!k) return "no session option is named " + upper(name);
  if (k->is_text) return {};
  std::string v(value);
  char* end = nullptr;
  std::strtod(v.c_str(), &end);
  if (v.empty() || !end || *end != 0) return "the option " + upper(name) + " takes a number, not \"" + v + "\"";
  return {};
}

bool Options::parseSetting(std::string_view s) {
  if (!settingError(s).empty()) return false;
  size_t eq = s.find('=');
  std::string_view name = s.substr(0, eq), value = s.substr(eq + 1);
  int32_t number = 0;
  if (allDigits(name)) {
    number = std::atoi(std::string(name).c_str());
    name = {};
  }
  if (knownOption(name, number)->is_text)
    setText(name, number, value);
  else
    setNumber(name, number, std::strtod(std::string(value).c_str(), nullptr));
  return true;
}

void Options::setText(std::string_view name, int32_t number, std::string_view text, int32_t type) {
  Option& o = slot(name, number);
  o.is_text = true;
  o.text = std::string(text);
  o.type = type;
  if (on_change) on_change();
}

void Options::setNumber(std::string_view name, int32_t number, double value, int32_t type) {
  Option& o = slot(name, number);
  o.is_text = false;
  o.value = value;
  o.type = type;
  if (on_change) on_change();
}

Option* Options::byNumber(int32_t number) {
  auto it = by_number_.find(number);
  return it == by_number_.end() ? nullptr : &it->second;
}

Option* Options::byName(std::string_view name) {
  std::string n = upper(name);
  for (auto& [num, o] : by_number_)
    if (o.name == n) return &o;
  auto it = by_name_only_.find(n);
  return it == by_name_only_.end() ? nullptr : &it->second;
}

Option* Options::find(const char* name, int32_t name_len, int32_t number) {
  if (name && name_len != 0) {
    size_t n = name_len > 0 ? static_cast<size_t>(name_len) : std::strlen(name);
    return byName(std::string_view(name, n));
  }
  return byNumber(number);
}

// ---- services

// yyrcgef flag 256: the host allocates the text (released with yyrfree).
constexpr int32_t kReadAllocated = 256;

int32_t yyrcgef(const char* name, int32_t number, int32_t flags, char** text, int32_t* length,
                int32_t* type, qov::EnvCtx* env) {
  Option* o = Session::current().options().find(name, name ? -1 : 0, number);
  if (!o) return qov::kNotFound;
  std::string t = o->is_text ? o->text : numberText(o->value);
  if (type) *type = o->type;
  if (!(flags & kReadAllocated)) {
    // Into the caller's buffer: *text is the buffer, *length its capacity on entry and the
    // number of bytes copied (no NUL) on return.
    if (!text || !*text || !length || *length < 0) return qov::kNotFound;
    size_t n = std::min(t.size(), static_cast<size_t>(*length));
    std::memcpy(*text, t.data(), n);
    *length = static_cast<int32_t>(n);
    return 0;
  }
  char* copy = static_cast<char*>(std::malloc(t.size() + 1));
  if (!copy) return qov::kNoMemory;
  std::memcpy(copy, t.data(), t.size());
  copy[t.size()] = 0;
  if (text) *text = copy; else std::free(copy);
  if (length) *length = static_cast<int32_t>(t.size());
  return 0;
}

int32_t yyrfree(char* text) {
  std::free(text);
  return 0;
}

int32_t yyrngef(const char* name, int32_t name_len, int32_t number, int32_t reserved,
                int32_t flags, double* value, int32_t* type, qov::EnvCtx* env) {
  Option* o = Session::current().options().find(name, name_len, number);
  if (!o) return qov::kNotFound;
  if (value) *value = o->is_text ? std::strtod(o->text.c_str(), nullptr) : o->value;
  if (type) *type = o->type;
  return 0;
}

namespace {
// The top byte of a write's flags is the option's type word; 0 keeps the type it has.
int32_t typeAfterWrite(const Option* o, int32_t flags) {
  uint32_t type = static_cast<uint32_t>(flags) & qov::kOptionTypeMask;
  return type ? static_cast<int32_t>(type) : (o ? o->type : 0);
}
}  // namespace

// Writes a character option by name (NUL-terminated) or number; an unknown one is made.
int32_t yyrcset(const char* name, int32_t number, int32_t flags, const char* text, int32_t length,
                qov::EnvCtx* env) {
  if (length < 0 || (length > 0 && !text)) return qov::kNotFound;
  Options& opts = Session::current().options();
  const Option* o = opts.find(name, name ? -1 : 0, number);
  std::string n = o ? o->name : (name ? std::string(name) : std::string());
  int32_t num = o ? o->number : number;
  opts.setText(n, num, std::string_view(text ? text : "", static_cast<size_t>(length)),
               typeAfterWrite(o, flags));
  opts.writes().push_back({n, num, flags});
  return 0;
}

// Writes a numeric option by name (name_len characters, -1: NUL-terminated) or number.
int32_t yyrnset(const char* name, int32_t name_len, int32_t number, int32_t reserved, int32_t flags,
                double value, qov::EnvCtx* env) {
  Options& opts = Session::current().options();
  const Option* o = opts.find(name, name_len, number);
  std::string n;
  if (o)
    n = o->name;
  else if (name)
    n.assign(name, name_len >= 0 ? static_cast<size_t>(name_len) : std::strlen(name));
  int32_t num = o ? o->number : number;
  opts.setNumber(n, num, value, typeAfterWrite(o, flags));
  opts.writes().push_back({n, num, flags});
  return 0;
}

namespace {
const Provider provideOptions([](SlotTable& t) {
  MH_PROVIDE(t, yyrcgef);
  MH_PROVIDE(t, yyrfree);
  MH_PROVIDE(t, yyrngef);
  MH_PROVIDE(t, yyrcset);
  MH_PROVIDE(t, yyrnset);
});
}  // namespace

}  // namespace mh
