// The output subsystem's services that the graph views call beyond objects and documents:
// its owner context, format splitting and building, the format emitter, the clock and its
// DATETIME text, short floating values, log lines and numeric session options.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "host/atoms.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/options.h"
#include "minihost/output/formats.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

namespace {

// A key packs the kind above a 1-based position in the split list, and fmtinit takes it apart by
// division and remainder. The third text split, if it names a user format, gets 3 * 26214400 + 3 =
// 78643203. A position must stay below the unit, or it would carry into the kind.
constexpr int64_t kKindUnit = 26214400;
constexpr int64_t kUserKind = 3, kBuiltinKind = 1;
constexpr const char* kBuiltins[] = {"F", "BEST", "COMMA", "DOLLAR", "E", "PERCENT", "Z", "DATE", "DATETIME", "TIME",
                                     "YYMMDD", "MMDDYY", "DDMMYY", "MONYY", "YEAR", "$", "$CHAR", "W"};

struct FormatEntry {
  std::string name;
  int32_t width, decimals;
  int64_t kind;
};
struct Formats {
  uint64_t generation = 0;
  std::deque<std::string> user;
  // A deque, because push_back leaves the existing elements where they are: fmtinit hands out
  // pointers to entries while later splits still append.
  std::deque<FormatEntry> split;  // every split text, its key is kind * unit + position + 1
  std::string emitted;
};
// Every access compares the generation first, and a new one discards registered names, split
// entries and emitted text together. Keys and entry pointers must therefore not be kept across a
// change of generation.
Formats& formats() {
  static Formats f;
  if (f.generation != objectGeneration()) {
    f = Formats{};
    f.generation = objectGeneration();
  }
  return f;
}

std::string upperText(std::string_view t) {
  std::string s(t);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void registerUserFormat(std::string_view name) { formats().user.push_back(upperText(name)); }
const std::string& emittedFormats() { return formats().emitted; }

// The owner is made on first use and made again when the generation has moved on or the object is
// no longer live. The old pointer is cleared before that, so it cannot outlast its object.
qov::HostObject* yrdtini() {
  static qov::HostObject* owner = nullptr;
  static uint64_t generation = 0;
  if (!owner || generation != objectGeneration() || !isLive(owner)) {
    owner = nullptr;
    generation = objectGeneration();
    createObject("yrd", "Sink", Session::current().root().pool().record(), &owner);
  }
  return owner;
}

// NAME[w][.[d]]: the name (a "$" and letters or underscores) blank-padded to 32 characters.
int32_t yrdsplf(const char* text, int32_t length, char* name, int32_t* width, int32_t* decimals, int64_t* key) {
  // The name buffer needs 33 bytes, 32 for the padded name and one for the terminator.
  if (!text || length <= 0 || !name) return kBadArgument;
  std::string_view t(text, static_cast<size_t>(length));
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  size_t i = 0;
  if (i < t.size() && t[i] == '$') ++i;
  while (i < t.size() && (std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
  std::string n = upperText(t.substr(0, i));
  // -1 marks a part the text leaves out: "COMMA12.2" gives 12 and 2, "BEST." gives -1 for both.
  int32_t w = -1, d = -1;
  size_t j = i;
  while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
  if (j > i) w = std::atoi(std::string(t.substr(i, j - i)).c_str());
  if (j < t.size() && t[j] == '.') {
    size_t k = ++j;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j > k) d = std::atoi(std::string(t.substr(k, j - k)).c_str());
  }
  // Anything left after the decimals refuses the whole text, so "F8.2X" fails, as does a name with
  // a digit inside it.
  if (j != t.size() || n.size() > 32) return kFormatUnknown;
  // A bare "8.2" is read as F8.2, and so is an all-blank text, with neither width nor decimals.
  if (n.empty()) n = "F";
  int64_t kind = 0;
  for (const char* b : kBuiltins)
    if (n == b) kind = kBuiltinKind;
  // Looked up after the built-in names, so a registered name that equals a built-in one counts as
  // a user format.
  for (const std::string& u : formats().user)
    if (n == u) kind = kUserKind;
  if (!kind) return kFormatUnknown;
  std::memset(name, ' ', 32);
  std::memcpy(name, n.data(), n.size());
  name[32] = 0;
  *width = w;
  *decimals = d;
  Formats& f = formats();
  // Each successful call appends, even for a text seen before, so the size after the push is the
  // new entry's 1-based position.
  f.split.push_back({n, w, d, kind});
  *key = kind * kKindUnit + static_cast<int64_t>(f.split.size());
  return 0;
}

// Joins the parts again: DOLLAR, 10, 2 becomes "DOLLAR10.2". Zero or negative numbers are left
// out, so the -1 values from yrdsplf fit here, but the point is always added. Blanks counted in
// name_len are kept.
int32_t yrdcrtf(const char* name, int32_t name_len, int32_t width, int32_t decimals, char* out, int32_t capacity,
                int32_t* length) {
  std::string s(name ? std::string_view(name, static_cast<size_t>(name_len > 0 ? name_len : 0)) : "");
  if (width > 0) s += std::to_string(width);
  s += ".";
  if (decimals > 0) s += std::to_string(decimals);
  if (!out || capacity <= 0) return kBadArgument;
  // A longer text is cut to the capacity. No terminator is written, so the caller depends on the
  // length.
  int32_t n = static_cast<int32_t>(s.size()) < capacity ? static_cast<int32_t>(s.size()) : capacity;
  std::memcpy(out, s.data(), static_cast<size_t>(n));
  if (length) *length = n;
  return 0;
}

// DATETIME w.d: ddMONyyyy:hh:mm:ss.ff (seconds since 1 January 1960), right-aligned in the
// width, the rest of the buffer blank.
int32_t fmt_dbl(double value, const char* format, int32_t width, int32_t decimals, char* out, int32_t capacity) {
  if (!out || capacity <= 0 || !format || upperText(format) != "DATETIME") return kBadArgument;
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // The shift is 3653 days of 86400 seconds. Rounding down rather than toward zero keeps times
  // before 1960 right: -0.5 becomes 31DEC1959:23:59:59 with a fraction of .5.
  std::time_t t = static_cast<std::time_t>(std::floor(value)) - 315619200;  // 1960 to 1970
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%02d%s%04d:%02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                        tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The fraction is truncated, not rounded, so .999 with two decimals prints .99 and never needs a
  // carry into the seconds.
  if (decimals > 0) {
    double frac = value - std::floor(value);
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%0*d", decimals,
                       static_cast<int>(frac * std::pow(10, decimals)));
  }
  std::memset(out, ' ', static_cast<size_t>(capacity));
  int32_t w = width > 0 && width < capacity ? width : capacity;
  // The 18 characters without a fraction start at offset 2 in a width of 20; a width of 16 keeps
  // only the first 16.
  int32_t len = n < w ? n : w;
  std::memcpy(out + (w - len), text, static_cast<size_t>(len));
  return 0;
}

int32_t wzdttme(double* now) {
  if (!now) return kBadArgument;
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  *now = static_cast<double>(ts.tv_sec) + 315619200.0 + ts.tv_nsec / 1e9;
  return 0;
}

// A floating value stored in its high-order length bytes (little-endian: the last ones).
int32_t wzrftrc(const void* value, int32_t length, double* out) {
  if (!value || !out || length < 2 || length > 8) return kBadArgument;
  uint8_t b[8] = {};
  // The high-order bytes hold sign, exponent and leading mantissa bits, so the zeros below cost
  // only precision. The bytes F0 3F land in b[6] and b[7] and give 1.0.
  std::memcpy(b + (8 - length), value, static_cast<size_t>(length));
  std::memcpy(out, b, 8);
  return 0;
}

int32_t xpslog(const char* format, ...) {
  if (!format) return 0;
  size_t skip = 0;
  // The tests stop at the first mismatch, so a short format is not read past its terminator.
  if (format[0] == '%' && format[1] >= '1' && format[1] <= '3' && format[2] == 'z') skip = 3;
  // The host's "%*s" is a counted text (length, then text), which is printf's "%.*s".
  std::string f(format + skip);
  // Only the format text changes: both forms take an int and then a pointer, so the arguments can
  // be passed on as they came.
  for (size_t at = f.find("%*s"); at != std::string::npos; at = f.find("%*s", at + 4)) f.replace(at, 3, "%.*s");
  char line[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, f.c_str(), ap);
  va_end(ap);
  logLine(line);
  return 0;
}

int32_t xyrn6gf(int32_t number, double* value) {
  if (!value) return kBadArgument;
  Option* o = Session::current().options().byNumber(number);
  if (!o) return qov::kNotFound;
  *value = o->value;
  return 0;
}

// ---- the emitter: one "format" element per user-defined format.
namespace {
struct Emitter {
  qov::HostObject* document;
};
}  // namespace

// A null document still succeeds but yields a null emitter, which emitdata refuses and emitterm
// accepts.
int32_t emitinit(qov::HostObject* document, void** emitter) {
  if (!emitter) return kBadArgument;
  *emitter = document ? new Emitter{document} : nullptr;
  return 0;
}

int32_t fmtinit(int64_t key, void** format, int32_t) {
  if (!format) return kBadArgument;
  *format = nullptr;
  Formats& f = formats();
  int64_t pos = key % kKindUnit;
  // Built-in formats end here with 1 and a null entry, so only user formats reach emitdata. Key
  // 78643203 gives kind 3 and position 3, which is split[2].
  if ((key / kKindUnit) % 16 != kUserKind || pos < 1 || pos > static_cast<int64_t>(f.split.size())) return 1;
  *format = &f.split[static_cast<size_t>(pos - 1)];
  return 0;
}

int32_t emitdata(void* emitter, void* format, int32_t) {
  auto* e = static_cast<Emitter*>(emitter);
  auto* fe = static_cast<FormatEntry*>(format);
  if (!e || !fe) return kBadArgument;
  // Recorded before the event is sent, so emittedFormats lists the name even when the document
  // returns an error.
  formats().emitted += fe->name + "\n";
  qov::pblk ev[3] = {qov::pbString(0, "format", 6),
                     qov::pbString(qov::A_TEXT, fe->name.data(), static_cast<int32_t>(fe->name.size())),
                     qov::pbInt32(qov::A_EMPTYELEM, 1)};
  return callMethod(e->document, nullptr, qov::M_SENDEVENT, 3, ev);
}

// Nothing to free: the entry belongs to the split list.
int32_t fmtterm(void*) { return 0; }

// Frees only the small wrapper; the document stays with its owner.
int32_t emitterm(void* emitter) {
  delete static_cast<Emitter*>(emitter);
  return 0;
}

namespace {
const Provider provideViewServices([](SlotTable& t) {
  MH_PROVIDE(t, yrdtini);
  MH_PROVIDE(t, yrdsplf);
  MH_PROVIDE(t, yrdcrtf);
  MH_PROVIDE(t, fmt_dbl);
  MH_PROVIDE(t, wzdttme);
  MH_PROVIDE(t, wzrftrc);
  MH_PROVIDE(t, xpslog);
  MH_PROVIDE(t, xyrn6gf);
  MH_PROVIDE(t, emitinit);
  MH_PROVIDE(t, fmtinit);
  MH_PROVIDE(t, emitdata);
  MH_PROVIDE(t, fmtterm);
  MH_PROVIDE(t, emitterm);
});
}  // namespace

}  // namespace mh
