// The output style and the graphics parsers of vector 320: a style object (family "yrd",
// class "Style") whose elements yrdgstl finds by name, the colour parser yrdgtclr with its
// own short colour table, the size parser yrdgtsiz and the converters gtpixsz and gtptsz.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// Provides named style elements and turns colour and size texts into records. A style holds a list
// of element objects under upper-case names; yrdgstl picks one, and its method 665 then delivers
// the answer text given at creation. The two parsers work on counted texts, clear their result
// first and return 0 for success, 1 for text they do not recognise and kBadArgument for a bad
// call. A parsed size goes on to gtpixsz or gtptsz, which convert it with a base length and a
// resolution.
constexpr int32_t kStyleAttrMethod = 665;
// Key of the argument slot in which elementAttr delivers its text.
constexpr int16_t kRolloutAttr = 5646;

struct StyleState : HostState {
  // Kept in the order of the rows and searched from the front, so the first of two equal names
  // wins.
  std::vector<std::pair<std::string, qov::HostObject*>> elements;  // upper-case names
};
struct ElementState : HostState {
  std::string answer;  // the text of method 665
};

std::string upper(std::string_view t) {
  std::string u(t);
  // The cast to unsigned char is required: toupper has undefined behaviour for a negative char,
  // which bytes above 127 can be.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Method 665 on an element: {0 BUFFER} then the result slot {5646 PBT_STRING}.
int32_t elementAttr(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // The cast fails for an object whose state is of another class, and the call is then refused.
  auto* e = dynamic_cast<ElementState*>(hostState(o));
  if (!e) return kBadArgument;
  // The slot is found by its key, not its position, and other arguments are left alone. Without
  // such a slot nothing is delivered and the result is still 0.
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key == kRolloutAttr)
      deliver(qov::pbString(kRolloutAttr, e->answer.data(), static_cast<int32_t>(e->answer.size())), &argv[i]);
  return 0;
}

// Constructing this static object only registers the function. The two classes are defined later,
// when it runs, and their state factories give new objects an empty list or an empty answer.
const HostClassSeed seedStyle([] {
  defineHostClass("yrd", "Style", "YRD.YRD", 8, {},
                  {nullptr, [] { return std::unique_ptr<HostState>(new StyleState); }});
  defineHostClass("yrd", "StyleElement", "YRD.YRD", 8, {{kStyleAttrMethod, &elementAttr}},
                  {nullptr, [] { return std::unique_ptr<HostState>(new ElementState); }});
});

// ---- colours
struct NamedColor {
  // Must be in upper case, since yrdgtclr raises its input before comparing.
  const char* name;
  const char* hex;  // "#RRGGBB"; null for a colour of the display
};
constexpr NamedColor kColors[] = {
    {"BLACK", "#000000"},  {"WHITE", "#FFFFFF"},     {"RED", "#FF0000"},      {"GREEN", "#008000"},
    {"BLUE", "#0000FF"},   {"YELLOW", "#FFFF00"},    {"CYAN", "#00FFFF"},     {"MAGENTA", "#FF00FF"},
    {"GRAY", "#808080"},   {"GREY", "#808080"},      {"ORANGE", "#FFA500"},   {"PURPLE", "#800080"},
    {"BROWN", "#A52A2A"},  {"PINK", "#FFC0CB"},      {"NAVY", "#000080"},     {"LIGHTGRAY", "#D3D3D3"},
    {"DARKBLUE", "#00008B"}, {"DARKRED", "#8B0000"}, {"DARKGREEN", "#006400"}, {"LIGHTBLUE", "#ADD8E6"},
    {"FOREGROUND", nullptr}, {"BACKGROUND", nullptr},
};

// An empty text passes, so callers check the length first.
bool hexDigits(std::string_view t) {
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Rows become one element object apiece, taken from the same pool as the style. If any creation
// fails the result is null, not a style with some elements absent.
qov::HostObject* makeStyle(qov::MemoryPool* pool, const std::vector<StyleElementRow>& rows) {
  qov::HostObject* style = nullptr;
  if (createObject("yrd", "Style", pool, &style) < 0) return nullptr;
  auto* s = dynamic_cast<StyleState*>(hostState(style));
  for (const StyleElementRow& r : rows) {
    qov::HostObject* e = nullptr;
    if (createObject("yrd", "StyleElement", pool, &e) < 0) return nullptr;
    dynamic_cast<ElementState*>(hostState(e))->answer = r.answer;
    s->elements.emplace_back(upper(r.name), e);
  }
  return style;
}

qov::HostObject* makeDefaultStyle(qov::MemoryPool* pool) {
  std::vector<StyleElementRow> rows;
  // Fifteen elements result: GraphData1 to GraphData12 and two more with an empty answer, then
  // Graph, the only one that answers Color.
  for (int i = 1; i <= 12; ++i) rows.push_back({"GraphData" + std::to_string(i), ""});
  rows.push_back({"GraphDataDefault", ""});
  rows.push_back({"GraphDataText", ""});
  rows.push_back({"Graph", "Color"});
  return makeStyle(pool, rows);
}

qov::HostObject* yrdgstl(qov::HostObject* style, int32_t, int32_t, const char* element, int32_t length) {
  auto* s = style ? dynamic_cast<StyleState*>(hostState(style)) : nullptr;
  if (!s || !element || length <= 0) return nullptr;
  // Case is ignored but blanks are not: graphdata1 finds GraphData1, while the same name with a
  // trailing blank in its length finds nothing.
  std::string want = upper(std::string_view(element, static_cast<size_t>(length)));
  for (auto& [name, obj] : s->elements)
    if (name == want) return obj;
  return nullptr;
}

int32_t yrdgtclr(const char* text, int32_t length, qov::ColorRecord* color, void*, int32_t* out_length,
                 int32_t) {
  if (!color || length < 0 || (length > 0 && !text)) return kBadArgument;
  *color = {};
  if (out_length) *out_length = 0;
  // Raising the whole text first lets one comparison serve prefixes, hex digits and names, and
  // makes the stored digits upper case. Blanks are then trimmed at both ends.
  std::string t = upper(std::string_view(text ? text : "", static_cast<size_t>(length)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t lead = t.find_first_not_of(' ');
  t = lead == std::string::npos ? std::string() : t.substr(lead);
  std::string hex;
  char kind = 0;
  // The length test comes first, so exactly six digits remain for hexDigits. As an example,
  // cx1a2b3c becomes #1A2B3C with kind x.
  if (t.size() == 8 && t.compare(0, 2, "CX") == 0 && hexDigits(t.substr(2))) {
    hex = "#" + t.substr(2), kind = 'x';
  } else if (t.size() == 7 && t[0] == '#' && hexDigits(t.substr(1))) {
    hex = t, kind = 'h';
  } else {
    for (const NamedColor& c : kColors)
      if (t == c.name) {
        // FOREGROUND and BACKGROUND have no fixed value: kind c marks them, and the text is filled
        // with #000000 just so that it has the usual form. Readers must look at kind before using
        // it.
        kind = c.hex ? 'n' : 'c';
        hex = c.hex ? c.hex : "#000000";
      }
  }
  if (!kind) return 1;
  color->kind = kind;
  // All three routes produce a # and six digits, so the fixed length of 7 matches hex exactly.
  std::memcpy(color->text, hex.data(), 7);
  if (out_length) *out_length = 7;
  return 0;
}

int32_t yrdgtsiz(const char* text, int32_t length, qov::SizeRecord* size, int32_t) {
  if (!size || length < 0 || (length > 0 && !text)) return kBadArgument;
  *size = {};
  // The input is counted and need not end in a zero, but strtod needs one, so the text is copied.
  std::string t(text ? text : "", static_cast<size_t>(length));
  const char* p = t.c_str();
  while (*p == ' ') ++p;
  // The first character is checked because strtod would also skip other white space and accept
  // words such as nan.
  if (!*p || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '+')) return 1;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  // A lone sign or point leaves end at p, and a number such as 1e999 overflows to infinity; both
  // are refused.
  if (end == p || !std::isfinite(v)) return 1;
  std::string unit;
  // Blanks between number and unit are allowed, so 12.5 pt gives 12.5 with unit PT. Whatever
  // follows the number must match a unit in full, so 12 pt x is refused.
  for (p = end; *p == ' '; ++p) {}
  unit = upper(p);
  while (!unit.empty() && unit.back() == ' ') unit.pop_back();
  struct {
    const char* name;
    int32_t unit;
  } constexpr kUnits[] = {{"", qov::kUnitNone}, {"PT", qov::kUnitPt}, {"PX", qov::kUnitPx}, {"IN", qov::kUnitIn},
                          {"CM", qov::kUnitCm}, {"MM", qov::kUnitMm}, {"%", qov::kUnitPercent}};
  for (const auto& u : kUnits)
    if (unit == u.name) {
      size->value = v;
      size->unit = u.unit;
      return 0;
    }
  return 1;
}

namespace {
// Points per unit; pixels come from points at the resolution (96 when none is given).
double toPoints(const qov::SizeRecord* s, double base, double dpi) {
  switch (s->unit) {
    case qov::kUnitPt: return s->value;
    case qov::kUnitNone:
    // A number without a unit counts as pixels. At 96 dots per inch, 96 pixels are 72 points.
    case qov::kUnitPx: return s->value * 72.0 / dpi;
    case qov::kUnitIn: return s->value * 72.0;
    case qov::kUnitCm: return s->value * 72.0 / 2.54;
    case qov::kUnitMm: return s->value * 72.0 / 25.4;
    case qov::kUnitPercent: return s->value * base / 100.0 * 72.0 / dpi;  // base is in pixels
  }
  return -1;
}
}  // namespace

double gtpixsz(const qov::SizeRecord* size, double base, int32_t, int32_t, double resolution) {
  if (!size) return -1;
  // Zero or a negative resolution means none was given.
  double dpi = resolution > 0 ? resolution : 96.0;
  // Pixels are returned directly, so the resolution does not affect them and no rounding creeps
  // in.
  if (size->unit == qov::kUnitPx || size->unit == qov::kUnitNone) return size->value;
  if (size->unit == qov::kUnitPercent) return size->value * base / 100.0;
  // Other units go through points: 2.54 cm is 72 points, which at 96 dots per inch gives 96
  // pixels.
  return toPoints(size, base, dpi) * dpi / 72.0;
}

double gtptsz(const qov::SizeRecord* size, double base, int32_t, int32_t, double resolution) {
  if (!size) return -1;
  double dpi = resolution > 0 ? resolution : 96.0;
  // A percentage is a plain share of base with no change of unit, so 50 percent of base 400 gives
  // 200 at any resolution. The result is in whatever unit base has.
  if (size->unit == qov::kUnitPercent) return size->value * base / 100.0;
  return toPoints(size, base, dpi);
}

namespace {
const Provider provideStyle([](SlotTable& t) {
  MH_PROVIDE(t, yrdgstl);
  MH_PROVIDE(t, yrdgtclr);
  MH_PROVIDE(t, yrdgtsiz);
  MH_PROVIDE(t, gtpixsz);
  MH_PROVIDE(t, gtptsz);
});
}  // namespace

}  // namespace mh
