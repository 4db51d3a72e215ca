// The host's base template class TEMPLATE.TEMPLATE: its own part of the persisted stream and
// the trace service of the template methods. The base part stores the attributes set with a
// positive key, in first-set order, and the boolean value and set bits; values set with a
// negative key are internal (child lists, the enclosing component, ...): the classes that
// made them store or rebuild them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/atoms.h"
#include "host/parser.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/objects/seed.h"
#include "minihost/options.h"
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

// setCurrentOption (3519) {0 INT32 atom}; getCurrentOption (3520) out {0 INT32}, 0 when none.
int32_t baseSetOption(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1) return kBadArgument;
  baseOf(o)->current_option = argv[0].type == qov::PBT_INT16 ? argv[0].value.i16 : argv[0].value.i32;
  return 0;
}
int32_t baseGetOption(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1) return kBadArgument;
  argv[0] = qov::pbInt32(argv[0].key, baseOf(o)->current_option);
  return 0;
}

constexpr int32_t kUnknownOption = qov::st(0x80fe00b0);
constexpr int32_t kDynamicKinds[4] = {0, 596, 544, 625};  // DYNAMIC, MVAR, NMVAR

bool isTrueWord(const std::string& u) { return u == "TRUE" || u == "ON" || u == "YES" || u == "1"; }

// Action 4 on the current object: a keyword selects the option (parameter 2, when given, is
// its atom); a value is stored under the current option as parameters 2 (kind) and 3 (1:
// negate) say: 1 value text, 2 keyword upper-cased, 3 number, 4 integer, 5 boolean, 6 text
// as written.
int32_t optionAction(qov::HostObject* o, const qov::ParserToken* t, const qov::ReductionRecord* rr) {
  int16_t p1 = rr->count > 0 ? rr->params[0] : -1, p2 = rr->count > 1 ? rr->params[1] : -1,
          p3 = rr->count > 2 ? rr->params[2] : -1;
  std::string text(t->text ? t->text : "", t->length);
  if (p1 == 1) {
    int32_t atom = p2 > 0 ? p2 : keywordAtom(upper(text));
    if (atom <= 0) return kUnknownOption;
    baseOf(o)->current_option = atom;
    return 0;
  }
  int32_t atom = baseOf(o)->current_option;
  if (atom <= 0) return 0;
  const bool negate = p3 == 1;
  pblk v{};
  switch (p2) {
    case 3: v = qov::pbDouble(static_cast<int16_t>(atom), (negate ? -1 : 1) * std::strtod(text.c_str(), nullptr)); break;
    case 4: v = qov::pbInt32(static_cast<int16_t>(atom), (negate ? -1 : 1) * static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10))); break;
    case 5: v = qov::pbBool(static_cast<int16_t>(atom), isTrueWord(upper(text)) != negate ? 1 : 0); break;
    default: {
      std::string s = p2 == 2 ? upper(text) : p2 == 1 && t->value ? std::string(t->value) : text;
      if (negate) s = "-" + s;
      v = qov::pbSkey(static_cast<int16_t>(atom), internText(globalStringStore(), s));
    }
  }
  return setAttrs(o, 1, &v);
}

// semantics (262): the generic template statements' side of the forwarded actions.
int32_t baseSemantics(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 3) return kBadArgument;
  auto* t = static_cast<const qov::ParserToken*>(argv[1].value.p);
  auto* rr = static_cast<const qov::ReductionRecord*>(argv[2].value.p);
  auto* symtab = argc > 3 ? static_cast<qov::HostObject*>(argv[3].value.p) : nullptr;
  if (!t || !rr) return kBadArgument;
  int16_t p1 = rr->count > 0 ? rr->params[0] : -1, p2 = rr->count > 1 ? rr->params[1] : -1;
  switch (rr->code) {
    case 4: return optionAction(o, t, rr);
    case 8: {
      if (!symtab || p1 < 1 || p1 > 3 || p2 != 1) return 0;
      qov::Skey name = internText(globalStringStore(), std::string_view(t->text, t->length));
      pblk entry = qov::pbSkey(static_cast<int16_t>(kDynamicKinds[p1]), nullptr);
      pblk args[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbList(qov::A_VALUE, 1, &entry)};
      return callMethod(symtab, nullptr, qov::M_ADD, 2, args);
    }
    default: return 0;
  }
}

// addVarList (4049): the base class collects no columns of its own.
int32_t baseAddVarList(qov::HostObject*, void*, int32_t, int32_t, pblk*) { return 0; }

const HostClassSeed seedTemplateBase([] {
  addHostMethods(findClass("TEMPLATE", "TEMPLATE"),
                 {{qov::M_PERSIST, &basePersist}, {qov::M_RESTORE, &baseRestore}, {1810, &baseSource},
                  {262, &baseSemantics}, {3519, &baseSetOption}, {3520, &baseGetOption},
                  {4049, &baseAddVarList}});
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
