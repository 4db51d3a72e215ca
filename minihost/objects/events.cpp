// The event recorder: an event sink (family "yrd", class "EventRecorder") whose sendEvent
// (2535) records each event with a snapshot of its attribute bag, and the deterministic
// text dump of the recorded events that golden tests compare.
#include <cstdio>
#include <string>
#include <vector>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"

namespace mh {

std::string valueText(const qov::pblk& v) {
  char buf[64];
  switch (v.type) {
    case qov::PBT_CHAR: return std::string(1, v.value.c);
    case qov::PBT_INT16: return std::to_string(v.value.i16);
    case qov::PBT_INT32: return std::to_string(v.value.i32);
    case qov::PBT_INT64: return std::to_string(v.value.i64);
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
};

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
  std::string name, rest;
  const char* kind = "element";
  std::vector<std::pair<std::string, std::string>> bag;
  bool have_name = false;
  for (int32_t i = 0; i < argc; ++i) {
    const qov::pblk& v = argv[i];
    if (v.key == 0 && !have_name) {
      name = valueText(v);
      have_name = true;
    } else if (v.key == qov::A_FINISH && v.value.i32 == 1) {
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
  d += kind;
  d += " ";
  d += name;
  d += rest;
  d += "\n";
  for (auto& [k, val] : bag) {
    d += "  " + k + "=";
    appendQuoted(d, val);
    d += "\n";
  }
  return 0;
}

std::unique_ptr<HostState> makeRecorder() { return std::make_unique<Recorder>(); }

const HostClassSeed seedRecorder([] {
  defineHostClass("yrd", "EventRecorder", "YRD.YRD", 8, {{qov::M_SENDEVENT, &sendEvent}},
                  {nullptr, &makeRecorder});
});

}  // namespace

qov::HostObject* makeEventRecorder(qov::MemoryPool* pool) {
  qov::HostObject* o = nullptr;
  return createObject("yrd", "EventRecorder", pool, &o) < 0 ? nullptr : o;
}

std::string eventDump(qov::HostObject* recorder) {
  auto* r = dynamic_cast<Recorder*>(hostState(recorder));
  return r ? r->dump : std::string();
}

}  // namespace mh
