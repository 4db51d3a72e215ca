// The event recorder: an event sink (family "yrd", class "EventRecorder") whose sendEvent
// (2535) records each event with a snapshot of its attribute bag, and the deterministic
// text dump of the recorded events that golden tests compare.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"

namespace mh {

// Turns typed values into text and logs a stream of calls as comparable lines. A recorder object
// carries a Recorder as its host state; the method handlers, the attribute reader and the
// functions at the end reach it through hostState and a checked cast, so another kind of object is
// refused or ignored. Each accepted event is appended to one growing string that eventDump copies
// out. Values go through valueText, which prints objects by class and not by address, so equal
// runs give equal text.
std::string valueText(const qov::pblk& v) {
  char buf[64];
  switch (v.type) {
    case qov::PBT_CHAR: return std::string(1, v.value.c);
    case qov::PBT_INT16: return std::to_string(v.value.i16);
    case qov::PBT_INT32: return std::to_string(v.value.i32);
    case qov::PBT_INT64: return std::to_string(v.value.i64);
    // Seventeen significant digits tell any two doubles apart, so 0.1 prints as
    // 0.10000000000000001.
    case qov::PBT_DOUBLE: std::snprintf(buf, sizeof buf, "%.17g", v.value.d); return buf;
    case qov::PBT_BOOL: return v.tail.b ? "true" : "false";
    case qov::PBT_STRING: return v.tail.text ? std::string(v.tail.text, v.value.n.count) : "";
    case qov::PBT_CSTRING: return v.value.cs ? v.value.cs : "";
    case qov::PBT_SKEY: return std::string(textOf(v.value.skey));
    case qov::PBT_OBJECT: {
      auto* o = static_cast<qov::HostObject*>(v.value.p);
      return o ? "<" + className(o->node) + ">" : "<null>";
    }
    default: std::snprintf(buf, sizeof buf, "<type %u>", v.type); return buf;
  }
}

namespace {

struct Recorder : HostState {
  std::string dump;
  std::string escaped;                 // attribute 915: the result of the last escapeText
  qov::HostObject* tagset = nullptr;   // A_TAGSET; the default one is made when first read
  bool key_order = false;              // each line ends with the event's keys in argument order
};

// A line feed becomes a backslash and an n, so a value stays on one line. Backslashes are doubled,
// so a backslash and n already in the text come out differently from a real line feed.
void appendQuoted(std::string& out, const std::string& t) {
  out += '"';
  for (char c : t) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}

// sendEvent: {0 element name} [{138 text}] [{3027 bag}] [{458 1} end] [{2712 1} empty],
// other keyed values are recorded by their atom's name.
int32_t sendEvent(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  if (injectedObjectFailure(qov::M_SENDEVENT, o)) return kInjectedFailure;
  auto* r = dynamic_cast<Recorder*>(hostState(o));
  if (!r) return kBadArgument;
  // The parts of the line are gathered in locals and reach the dump only after the whole argument
  // list was accepted, so a refused call leaves no partial event.
  std::string name, rest;
  const char* kind = "element";
  std::vector<std::pair<std::string, std::string>> bag;
  bool have_name = false;
  std::string keys;
  for (int32_t i = 0; i < argc; ++i) {
    const qov::pblk& v = argv[i];
    if (r->key_order) {
      const char* an = v.key ? atomName(v.key) : nullptr;
      keys += i ? "," : " keys=";
      keys += an ? std::string(an) : std::to_string(v.key);
    }
    // Only the first positional value is the name; a second one drops to the last branch and is
    // recorded like a keyed value.
    if (v.key == 0 && !have_name) {
      name = valueText(v);
      have_name = true;
    } else if (v.key == qov::A_FINISH && v.value.i32 == 1) {
      // Only the value 1 changes the kind: a 0 is recorded as an ordinary value, and when both
      // flags are 1 the later argument decides.
      kind = "end";
    } else if (v.key == qov::A_EMPTYELEM && v.value.i32 == 1) {
      kind = "empty";
    } else if (v.key == qov::A_ATTRBAG && v.type == qov::PBT_OBJECT && v.value.p) {
      if (!mapEntries(static_cast<qov::HostObject*>(v.value.p), &bag)) return kBadArgument;
    } else {
      const char* an = atomName(v.key);
      rest += " ";
      rest += an ? an : std::to_string(v.key);
      rest += "=";
      appendQuoted(rest, valueText(v));
    }
  }
  if (!have_name) return kBadArgument;
  std::string& d = r->dump;
  // The name "graph", key 2712 with 1 and a bag holding size 3 give the line "empty graph" and
  // below it, indented by two spaces, size="3".
  d += kind;
  d += " ";
  d += name;
  d += rest;
  d += keys;
  d += "\n";
  for (auto& [k, val] : bag) {
    d += "  " + k + "=";
    appendQuoted(d, val);
    d += "\n";
  }
  return 0;
}

constexpr int16_t kEscaped = 915, kFlagA = 442, kFlagB = 917;

}  // namespace

// Flags may stand before or after the text, but a second positional value or any other key makes
// the call malformed. The result points into argv and lives no longer than that array.
const qov::pblk* escapeTextArgument(int32_t argc, const qov::pblk* argv) {
  const qov::pblk* text = nullptr;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == 0 && !text) text = &argv[i];
    else if (argv[i].key != kFlagA && argv[i].key != kFlagB) return nullptr;
  }
  if (!text || (text->type != qov::PBT_STRING && text->type != qov::PBT_SKEY)) return nullptr;
  return text;
}

namespace {

// escapeText (915): {0 text} with the flags 442 and 917 (accepted, not needed here); the
// escaped text is the recorder's attribute 915 until the next escape.
int32_t escapeText(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  auto* r = dynamic_cast<Recorder*>(hostState(o));
  if (!r) return kBadArgument;
  const qov::pblk* text = escapeTextArgument(argc, argv);
  if (!text) return kBadArgument;
  r->escaped = escapeMarkup(valueText(*text));
  return 0;
}

bool recorderAttr(qov::HostObject* o, qov::pblk* v) {
  auto* r = dynamic_cast<Recorder*>(hostState(o));
  if (!r) return false;
  if (v->key == kEscaped) {
    // The value passed on points into r->escaped itself, which the next successful escapeText
    // overwrites.
    deliver(qov::pbString(v->key, r->escaped.data(), static_cast<int32_t>(r->escaped.size())), v);
    return true;
  }
  if (v->key == qov::A_TAGSET) {
    // Made in the recorder's own pool and kept, so later reads give the same object. If the
    // creation fails, the pointer stays null and the next read tries again.
    if (!r->tagset) r->tagset = defaultTagSet(o->pool);
    deliver(qov::pbObject(v->key, r->tagset), v);
    return true;
  }
  return false;
}

std::unique_ptr<HostState> makeRecorder() { return std::make_unique<Recorder>(); }

const HostClassSeed seedRecorder([] {
  defineHostClass("yrd", "EventRecorder", "YRD.YRD", 8,
                  {{qov::M_SENDEVENT, &sendEvent}, {qov::M_ESCAPETEXT, &escapeText}},
                  {&recorderAttr, &makeRecorder});
});

}  // namespace

qov::HostObject* makeEventRecorder(qov::MemoryPool* pool) {
  qov::HostObject* o = nullptr;
  return createObject("yrd", "EventRecorder", pool, &o) < 0 ? nullptr : o;
}

// Works in one pass over the input, so the ampersands it writes are not escaped again. Input that
// already holds an entity does get its ampersand escaped. Other bytes, UTF-8 sequences included,
// pass unchanged.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {
// Rows are added in the order given, and one failed add gives up the whole map, so a caller gets
// all rows or null.
qov::HostObject* makeMap(qov::MemoryPool* pool, const std::vector<std::pair<std::string, std::string>>& rows) {
  qov::HostObject* map = nullptr;
  if (createObject("collection", "AssociativeArray", pool, &map) < 0) return nullptr;
  for (auto& [k, v] : rows) {
    qov::pblk a[2] = {qov::pbString(0, k.data(), static_cast<int32_t>(k.size())),
                      qov::pbString(0, v.data(), static_cast<int32_t>(v.size()))};
    if (callMethod(map, nullptr, qov::M_ADD, 2, a) < 0) return nullptr;
  }
  return map;
}
}  // namespace

qov::HostObject* makeTagSet(qov::MemoryPool* pool, const std::vector<std::pair<std::string, std::string>>* elements,
                            const std::vector<std::pair<std::string, std::string>>* attributes) {
  qov::HostObject* tags = nullptr;
  if (createObject("collection", "AssociativeArray", pool, &tags) < 0) return nullptr;
  struct {
    const char* key;
    const std::vector<std::pair<std::string, std::string>>* rows;
  } maps[] = {{"elementmap", elements}, {"attributemap", attributes}};
  for (auto& m : maps) {
    if (!m.rows) continue;
    qov::HostObject* map = makeMap(pool, *m.rows);
    if (!map) return nullptr;
    qov::pblk a[2] = {qov::pbString(0, m.key, static_cast<int32_t>(std::strlen(m.key))), qov::pbObject(0, map)};
    if (callMethod(tags, nullptr, qov::M_ADD, 2, a) < 0) return nullptr;
  }
  return tags;
}

// The row lists are built once and shared, but each call makes new collections. A value can differ
// from its key in more than case: linestyle gives linePattern.
qov::HostObject* defaultTagSet(qov::MemoryPool* pool) {
  static const std::vector<std::pair<std::string, std::string>> kElements = {
      {"graphdatatext", "GraphDataText"}, {"graph", "Graph"}};
  static const std::vector<std::pair<std::string, std::string>> kAttributes = {
      {"linethickness", "lineThickness"}, {"linestyle", "linePattern"}, {"markersymbol", "markerSymbol"},
      {"markersize", "markerSize"},       {"transparency", "transparency"}, {"fontsize", "fontSize"},
      {"fontfamily", "fontFamily"},       {"fontweight", "fontWeight"},   {"fontstyle", "fontStyle"}};
  return makeTagSet(pool, &kElements, &kAttributes);
}

// Passing null brings a default set back: the next read of A_TAGSET makes a new one.
void setTagSet(qov::HostObject* recorder, qov::HostObject* tagset) {
  if (auto* r = dynamic_cast<Recorder*>(hostState(recorder))) r->tagset = tagset;
}

void setEventKeyOrder(qov::HostObject* recorder, bool on) {
  if (auto* r = dynamic_cast<Recorder*>(hostState(recorder))) r->key_order = on;
}

std::string eventDump(qov::HostObject* recorder) {
  auto* r = dynamic_cast<Recorder*>(hostState(recorder));
  return r ? r->dump : std::string();
}

}  // namespace mh
