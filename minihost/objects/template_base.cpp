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
#include <vector>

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

// The template's NOTES text and its DYNAMIC, MVAR and NMVAR declarations, kept by actions 7
// and 8 as attributes of the template, under atoms of the base class's own (above the
// template classes' atoms) so that they are stored with it. The declarations are pairs of
// entries {kind 596/544/625, name} {0, description or null}.
constexpr int16_t kNotesAtom = 7001, kDeclarationsAtom = 7002;
constexpr int32_t kDynamicKinds[4] = {0, 596, 544, 625};  // DYNAMIC, MVAR, NMVAR
constexpr const char* kDeclarationWords[4] = {"", "dynamic", "mvar", "nmvar"};

int32_t addListing(qov::HostObject* out, pblk item) { return callMethod(out, nullptr, qov::M_ADD, 1, &item); }
int32_t addListingText(qov::HostObject* out, std::string_view t) {
  return addListing(out, qov::pbString(0, t.data(), static_cast<int32_t>(t.size())));
}

// source (1810): {output List} {passed on} {INT32 mode} then {650, INT32, atom} for each
// attribute the listing leaves out. The base part lists the NOTES statement and the
// declarations; it lists no other attribute.
int32_t baseSource(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 3 || !argv[0].value.p) return kBadArgument;
  auto* out = static_cast<qov::HostObject*>(argv[0].value.p);
  auto left_out = [&](int16_t atom) {
    for (int32_t i = 3; i < argc; ++i)
      if (argv[i].key == 650 && argv[i].value.i32 == atom) return true;
    return false;
  };
  pblk v[2] = {qov::pbNone(kNotesAtom), qov::pbNone(kDeclarationsAtom)};
  getAttrs(o, 2, v);
  int32_t rc = 0;
  if (!left_out(kNotesAtom) && v[0].status != qov::PBS_NOTSET && v[0].type == qov::PBT_SKEY && v[0].value.skey) {
    rc = addListingText(out, "notes");
    if (rc >= 0) rc = addListingText(out, textOf(v[0].value.skey));
    if (rc >= 0) rc = addListing(out, qov::pbInt32(0, -1));
  }
  if (rc < 0 || left_out(kDeclarationsAtom) || v[1].status == qov::PBS_NOTSET || v[1].type != qov::PBT_PBLKLIST)
    return rc;
  for (int32_t i = 0; rc >= 0 && i + 1 < v[1].value.n.count; i += 2) {
    const pblk& name = v[1].tail.list[i];
    const pblk& desc = v[1].tail.list[i + 1];
    int32_t k = 1;
    while (k < 3 && kDynamicKinds[k] != name.key) ++k;
    rc = addListingText(out, kDeclarationWords[k]);
    if (rc >= 0) rc = addListingText(out, textOf(name.value.skey));
    if (rc >= 0 && desc.type == qov::PBT_SKEY && desc.value.skey) rc = addListingText(out, textOf(desc.value.skey));
    if (rc >= 0) rc = addListing(out, qov::pbInt32(0, -1));
  }
  return rc;
}

// A declaration's name (part 1) or its description (part 2), appended to the kept pairs.
int32_t keepDeclaration(qov::HostObject* o, int32_t kind, int32_t part, qov::Skey text) {
  pblk old = qov::pbNone(kDeclarationsAtom);
  getAttrs(o, 1, &old);
  std::vector<pblk> items;
  if (old.status != qov::PBS_NOTSET && old.type == qov::PBT_PBLKLIST)
    items.assign(old.tail.list, old.tail.list + old.value.n.count);
  if (part == 1) {
    items.push_back(qov::pbSkey(static_cast<int16_t>(kind), text));
    items.push_back(qov::pbSkey(0, nullptr));
  } else if (!items.empty()) {
    items.back() = qov::pbSkey(0, text);
  }
  pblk v = qov::pbList(kDeclarationsAtom, static_cast<int32_t>(items.size()), items.data());
  return setAttrs(o, 1, &v);
}

// 266: {atom, PBLKLIST, entries} appends the entries to the attribute's list (sets it when the
// attribute holds no list).
int32_t baseAppendList(qov::HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_PBLKLIST || argv[0].key == 0) return kBadArgument;
  pblk old = qov::pbNone(argv[0].key);
  getAttrs(o, 1, &old);
  std::vector<pblk> items;
  if (old.status != qov::PBS_NOTSET && old.type == qov::PBT_PBLKLIST && old.tail.list)
    items.assign(old.tail.list, old.tail.list + old.value.n.count);
  if (argv[0].tail.list) items.insert(items.end(), argv[0].tail.list, argv[0].tail.list + argv[0].value.n.count);
  pblk v = qov::pbList(argv[0].key, static_cast<int32_t>(items.size()), items.data());
  return setAttrs(o, 1, &v);
}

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

bool isTrueWord(const std::string& u) { return u == "TRUE" || u == "ON" || u == "YES" || u == "1"; }

// TYPE (103) is the kind of a layout or a legend, set when it is made: there the keyword selects
// the kind's own option (a categorization attribute map's 5599, a merged legend's 5433) or none,
// so that no value replaces the kind.
int32_t typeOptionOf(qov::HostObject* o) {
  const std::string cls = className(o->node);
  if (cls != "TEMPLATE.STGLAYOUT" && cls != "TEMPLATE.STGLEGEND") return qov::A_KIND;
  pblk kind = qov::pbInt32(qov::A_KIND, -1);
  if (getAttrs(o, 1, &kind) < 0 || kind.status == qov::PBS_NOTSET || kind.type != qov::PBT_INT32) return 0;
  if (cls == "TEMPLATE.STGLAYOUT") return kind.value.i32 == 33 ? 5599 : 0;
  return kind.value.i32 == 3 ? 5433 : 0;
}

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
    if (atom == qov::A_KIND) atom = typeOptionOf(o);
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
    case 7: {  // NOTES "text": kept as written
      pblk v = qov::pbSkey(kNotesAtom, internText(globalStringStore(), std::string_view(t->text, t->length)));
      return setAttrs(o, 1, &v);
    }
    case 8: {
      if (p1 < 1 || p1 > 3 || (p2 != 1 && p2 != 2)) return 0;
      qov::Skey text = internText(globalStringStore(), std::string_view(t->text, t->length));
      if (int32_t rc = keepDeclaration(o, kDynamicKinds[p1], p2, text); rc < 0) return rc;
      if (!symtab || p2 != 1) return 0;
      pblk entry = qov::pbSkey(static_cast<int16_t>(kDynamicKinds[p1]), nullptr);
      pblk args[2] = {qov::pbSkey(qov::A_KEY, text), qov::pbList(qov::A_VALUE, 1, &entry)};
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
                  {262, &baseSemantics}, {266, &baseAppendList}, {3519, &baseSetOption}, {3520, &baseGetOption},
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
