// The host's base template class TEMPLATE.TEMPLATE: its own part of the persisted stream and
// the trace service of the template methods. The base part stores the attributes set with a
// positive key, in first-set order, and the boolean value and set bits; values set with a
// negative key are internal (child lists, the enclosing component, ...): the classes that
// made them store or rebuild them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/atoms.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/objects/seed.h"
#include "minihost/slots.h"

namespace mh {
namespace {

using qov::pblk;

constexpr int32_t kBoolBytes = 2 * 26;  // value bits, then set bits

qov::TemplateBase* baseOf(qov::HostObject* o) {
  return reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

// persistYourself (183): {stream} {store context}.
int32_t basePersist(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || !argv[0].value.p) return kBadArgument;
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argc > 1 ? argv[1].value.p : nullptr;
  qov::TemplateBase* b = baseOf(o);
  int32_t count = 0;
  for (qov::StoredAttr* n = b->stored; n; n = n->next) count += !n->internal;
  if (int32_t rc = xyswrit(s, "i", count); rc < 0) return rc;
  for (qov::StoredAttr* n = b->stored; n; n = n->next) {
    if (n->internal) continue;
    pblk v = n->value;
    v.key = n->atom;
    if (int32_t rc = yrdstpb(s, &v, store); rc < 0) return rc;
  }
  char bits[kBoolBytes];
  std::memcpy(bits, b->bool_values, 26);
  std::memcpy(bits + 26, b->bool_set, 26);
  if (int32_t rc = xyswrit(s, "*c", kBoolBytes, bits); rc < 0) return rc;
  return xyswrit(s, "s", qov::PERSIST_END);
}

// restoreYourself (184): {cursor} {context 1} {context 2} {context 3}.
int32_t baseRestore(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || !argv[0].value.p) return kBadArgument;
  auto* c = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  void* ctx[3] = {};
  for (int32_t i = 1; i < argc && i < 4; ++i) ctx[i - 1] = argv[i].value.p;
  int32_t count = 0;
  if (int32_t rc = readField(c, &count, 4, 4); rc < 0) return rc;
  if (count < 0 || count > (c->size - c->position) / 4) return logFailure(kStreamBadCount);
  for (int32_t i = 0; i < count; ++i) {
    pblk v{};
    if (int32_t rc = yrdrspb(c, &v, o->pool, ctx[0], ctx[1], ctx[2], 0); rc != 0) return rc;
    if (v.key <= 0) return logFailure(qov::kBadTag);
    if (int32_t rc = setAttrs(o, 1, &v); rc < 0) return logFailure(rc);
  }
  const char* bits = nullptr;
  int32_t n = 0;
  if (int32_t rc = readText(c, &bits, &n); rc < 0) return rc;
  if (n != kBoolBytes) return logFailure(qov::kBadTag);
  qov::TemplateBase* b = baseOf(o);
  std::memcpy(b->bool_values, bits, 26);
  std::memcpy(b->bool_set, bits + 26, 26);
  int16_t end = 0;
  if (int32_t rc = readField(c, &end, 2, 2); rc < 0) return rc;
  return end == qov::PERSIST_END ? 0 : logFailure(qov::kBadTag);
}

// source (1810): the base class's own part of a SOURCE listing; minihost lists nothing more
// than what the template class appended.
int32_t baseSource(qov::HostObject*, void*, int32_t, int32_t argc, pblk*) { return argc >= 3 ? 0 : kBadArgument; }

const HostClassSeed seedTemplateBase([] {
  addHostMethods(findClass("TEMPLATE", "TEMPLATE"),
                 {{qov::M_PERSIST, &basePersist}, {qov::M_RESTORE, &baseRestore}, {1810, &baseSource}});
});

}  // namespace

// yrdtrce: "TRACE: CLASS method N: text" in the log.
void yrdtrce(qov::ClassNode* node, int32_t, int32_t number, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format ? format : "", ap);
  va_end(ap);
  std::string cls = className(node);
  logLine("TRACE: " + cls + " method " + std::to_string(number) + ": " + text);
}

namespace {
const Provider provideTrace([](SlotTable& t) { MH_PROVIDE(t, yrdtrce); });
}  // namespace

}  // namespace mh
