// StgLayout's class definition, construction, the one-child checks of addChild and the
// persisted form of the lists and maps the compiler collects for data panels and lattices.
// Events are written by layout_events.cpp.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/component.h"
#include "xob/core/layout/layout.h"
#include "xob/core/layout/layout_local.h"
#include "xob/core/persist.h"

namespace xob {
namespace {

using qov::HostObject;
using qov::pblk;
using namespace layout;

// The collection held by attribute atom, or null when none is set.
int32_t readObject(HostObject* o, int16_t atom, HostObject** value) {
  pblk v = qov::pbObject(atom, nullptr);
  // The result is stored before the status is looked at, so callers test the returned code first
  // and use the collection only when it is not negative. A value of another type counts as not
  // set.
  int32_t rc = qov::getAttributes(o, 1, &v);
  *value = v.status == qov::PBS_NOTSET || v.type != qov::PBT_OBJECT ? nullptr : static_cast<HostObject*>(v.value.p);
  return rc;
}

// Supplies the number 1 as substitution 1 of the message and hands back the code for addChild to
// return. The value is static, so its address stays valid after the return.
int32_t oneChildOnly() {
  static const int32_t kOne = 1;
  wrmksub(1, &kOne, 4);
  return kOneChildOnly;
}

// The kinds a root may hold any number of: attribute maps, draw polygons and polylines,
// global legends.
bool besideMainLayout(int32_t kind) {
  // A kind not named here, including the -1 that addChild starts from, counts as a main layout and
  // so falls under the one-child rule.
  switch (kind) {
    case kLayoutDiscreteAttrMap: case kLayoutRangeAttrMap: case kLayoutDrawPolygon: case kLayoutDrawPolyline:
    case kLayoutGlobalLegend: case kLayoutCategorizationAttrMap: case kLayoutQCGlobalLegend: return true;
    default: return false;
  }
}

constexpr qov::MethodDecl kMethods[] = {
    methodDecl(qov::M_NEW),          methodDecl(qov::M_GETATTRVALUES, true), methodDecl(M_SEMANTICS, true),
    methodDecl(M_PERSISTYOURSELF),   methodDecl(M_RESTOREYOURSELF),          methodDecl(M_SCRIPTOUT),
    methodDecl(qov::M_DELETE),       methodDecl(M_ADDCHILD),                 methodDecl(M_ADD3DATTRS),
    methodDecl(M_ADDDATAPANELLATTICEATTRS), methodDecl(M_ADDOVERLAYMAPATTRS), methodDecl(M_ADDPOLYATTRS),
};
static_assert(std::size(kMethods) == 12);

constexpr qov::AttrDecl kAttrs[] = {
    boolAttr(3524, 82),  boolAttr(4931, 89),  boolAttr(4457, 91),  boolAttr(4881, 132), boolAttr(6149, 205),
    boolAttr(4878, 128), boolAttr(4717, 139), boolAttr(4721, 140), boolAttr(4996, 137), boolAttr(5367, 167),
    boolAttr(4887, 135), boolAttr(276, 201),  boolAttr(5005, 152), boolAttr(5498, 173),
};
static_assert(std::size(kAttrs) == 14);

// lytScriptOut does not call the attribute-group functions directly: it sends their method numbers
// to the object, and this table ties those numbers to the functions.
constexpr MethodBind kBinds[] = {
    {qov::M_NEW, &lytNew},
    {M_PERSISTYOURSELF, &lytPersist},
    {M_RESTOREYOURSELF, &lytRestore},
    {M_SCRIPTOUT, &lytScriptOut},
    {qov::M_DELETE, &lytDelete},
    {M_ADDCHILD, &lytAddChild},
    {M_ADD3DATTRS, &lytAdd3DAttrs},
    {M_ADDDATAPANELLATTICEATTRS, &lytAddDataPanelLatticeAttrs},
    {M_ADDOVERLAYMAPATTRS, &lytAddOverlayMapAttrs},
    {M_ADDPOLYATTRS, &lytAddPolyAttrs},
    {M_ADDGLOBALLEGENDATTRS, &lytAddGlobalLegendAttrs},
};

// The Lists written after the presence-flagged two, each only when set, in this order.
constexpr int16_t kOptionalLists[] = {A_LIST5354, A_COLUMNVARS, A_ROWVARS};
constexpr int16_t kMaps[] = {A_ROLEMAP, A_SORTORDERS};

// The one iterator made by persistLists is passed in for each list, with yrdstpb as the callback
// that writes an element.
int32_t writeList(HostObject* it, qov::PersistStream* s, void* store, HostObject* list) {
  return persistAnyList(it, s, store, list, &yrdstpb);
}

// The stream must match lytRestore step by step. With only the row variables set it holds:
// A_CLASSVARS, 0, 0, A_ROWVARS, that list, PERSIST_END. A failed write returns at once and leaves
// the stream without its end tag.
int32_t persistLists(HostObject* o, qov::PersistStream* s, void* store) {
  Temporary it;
  if (int32_t rc = createCollection(o, "ListIterator", 12, &it.object); rc < 0) return rc;
  // 4462 is tagged and flagged; 2944 follows it flagged, without a tag of its own.
  if (int32_t rc = xyswrit(s, "s", A_CLASSVARS); rc < 0) return rc;
  for (int16_t atom : {A_CLASSVARS, A_INSETVARS}) {
    HostObject* list = nullptr;
    if (int32_t rc = readObject(o, atom, &list); rc < 0) return rc;
    if (int32_t rc = xyswrit(s, "s", list ? 1 : 0); rc < 0) return rc;
    if (list)
      if (int32_t rc = writeList(it.object, s, store, list); rc < 0) return rc;
  }
  // No presence flag here: the tag itself tells the reader that a list follows, and an unset list
  // leaves no trace in the stream.
  for (int16_t atom : kOptionalLists) {
    HostObject* list = nullptr;
    if (int32_t rc = readObject(o, atom, &list); rc < 0) return rc;
    if (!list) continue;
    if (int32_t rc = xyswrit(s, "s", atom); rc < 0) return rc;
    if (int32_t rc = writeList(it.object, s, store, list); rc < 0) return rc;
  }
  for (int16_t atom : kMaps) {
    HostObject* map = nullptr;
    if (int32_t rc = readObject(o, atom, &map); rc < 0) return rc;
    if (!map) continue;
    if (int32_t rc = xyswrit(s, "s", atom); rc < 0) return rc;
    int32_t count = 0;
    if (int32_t rc = countOf(map, &count); rc < 0) return rc;
    // An empty map is written as its tag and a 0. restoreMap then creates nothing, so a map that
    // was set but empty comes back unset, unlike an empty list, which is written and made anew.
    if (count < 1) {
      if (int32_t rc = xyswrit(s, "s", 0); rc < 0) return rc;
      continue;
    }
    if (int32_t rc = xyswrit(s, "s", 1); rc < 0) return rc;
    // Declared inside the loop so that each map's iterator is released before the next map is
    // handled.
    Temporary walk;
    pblk slot = qov::pbObject(0, nullptr);
    if (int32_t rc = wobmth(map, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
    walk.object = static_cast<HostObject*>(slot.value.p);
    if (!walk.object) return qov::kNoMemory;
    if (int32_t rc = persistAnyAscArray(walk.object, s, store, map, &yrdstpb); rc < 0) return rc;
  }
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t badTag() {
  xprrlog(0, qov::kBadTag);
  return qov::kBadTag;
}

// The restore call's arguments in one place: the cursor from argument 0 and up to three pointers
// from arguments 1 to 3, passed on untouched to the collection readers. One that was not supplied
// stays null.
struct RestoreArgs {
  qov::RestoreCursor* cursor;
  void* cx[3];
};

// A new List read from the cursor and set as internal attribute -atom.
int32_t restoreList(HostObject* o, const RestoreArgs& a, int16_t atom) {
  HostObject* list = nullptr;
  if (int32_t rc = createCollection(o, "List", 4, &list); rc < 0) return logged(rc);
  // The list is attached to the object while still empty and filled afterwards, so a read that
  // fails midway leaves a partly filled list on the object.
  pblk v = qov::pbObject(static_cast<int16_t>(-atom), list);
  if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return logged(rc);
  return restoreAnyList(a.cursor, a.cx[0], o->pool, list, a.cx[1], a.cx[2], &yrdrspb);
}

// Reads the flag persistLists wrote after the map's tag. Zero ends the entry, as no map data
// follows it.
int32_t restoreMap(HostObject* o, const RestoreArgs& a, int16_t atom) {
  int16_t present = 0;
  if (int32_t rc = readInt16(a.cursor, &present); rc < 0) return rc;
  if (present == 0) return 0;
  static const char kClass[] = "associativearray";
  pblk args[4] = {qov::pbInt16(A_COLLATTR, atom), qov::pbInt16(A_CREATEFLAG, 1),
                  qov::pbString(A_COLLCLASS, kClass, 16), qov::pbObject(qov::A_NEWOBJ, nullptr)};
  // The collection comes back in the last argument, which is why args[3] is read after the call
  // and checked for null even on success.
  if (int32_t rc = wobmth(o, nullptr, M_FINDCREATECOLLECTION, 4, args); rc < 0) return rc;
  auto* map = static_cast<HostObject*>(args[3].value.p);
  if (!map) return logged(qov::kNoMemory);
  return restoreAnyAscArray(a.cursor, a.cx[0], o->pool, map, a.cx[1], a.cx[2], &yrdrspb);
}

}  // namespace

int32_t lytNew(HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  if (argc < 1) return qov::kInternal;
  const qov::ClassNode* parent = ctxOf(ctx)->parent;
  // Argument 0 is the result slot: it is prepared as an object value, and the parent's constructor
  // puts the new object there. Nothing can be set on the layout before that call has succeeded.
  argv[0].key = 0;
  argv[0].type = qov::PBT_OBJECT;
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  if (rc < 0) return rc;
  auto* o = static_cast<HostObject*>(argv[0].value.p);
  if (!o) return qov::kNoMemory;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  for (int32_t i = 1; i < argc; ++i) {
    if (argv[i].key != qov::A_KIND) continue;
    // The kind may arrive as a 16-bit or a 32-bit integer; it is widened here and stored both as
    // an attribute and in the component data.
    int32_t kind = argv[i].type == qov::PBT_INT16 ? argv[i].value.i16 : argv[i].value.i32;
    pblk v = qov::pbInt32(qov::A_KIND, kind);
    if (rc = qov::setAttributes(o, 1, &v); rc < 0) break;
    StgComponentData* d = componentOf(o);
    d->layout_kind = kind;
    // A kind without a rule table leaves the rule fields as the parent's construction left them.
    if (const LayoutRuleDesc* r = layoutRulesOf(kind)) {
      d->rule_mode = r->mode;
      d->rule_count = r->count;
      d->rules = r->rules;
    }
    if (kind == kLayoutSideBar) {
      pblk mark = qov::pbInt32(A_SIDEBARMARK, 1);
      if (rc = qov::setAttributes(o, 1, &mark); rc < 0) break;
    }
  }
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

int32_t lytDelete(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  const qov::ClassNode* parent = ctxOf(ctx)->parent;
  // The parent's status is dropped, so deletion reports success whatever it returns.
  qov::callEntry(parent->destruct, parent->destruct_ctx, o, qov::kOpDestruct, argc, argv);
  return 0;
}

int32_t lytAddChild(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !argv[0].value.p) return qov::kInternal;
  auto* child = static_cast<HostObject*>(argv[0].value.p);
  int32_t kind = -1;
  if (int32_t rc = readInt(o, qov::A_KIND, &kind); rc < 0) return rc;
  // A side bar counts its actual children, so the second child of whatever class is refused. No
  // list yet means a count of 0.
  if (kind == kLayoutSideBar) {
    int32_t count = 0;
    if (HostObject* list = componentOf(o)->base.children)
      if (int32_t rc = countOf(list, &count); rc < 0) return rc;
    if (count >= 1) return oneChildOnly();
  } else if (kind == kLayoutStatGraph) {
    int32_t len = 0;
    const char* name = classNameOf(child, &len);
    if (wzstcom(name, len, "STGLAYOUT", 9) == 0) {
      int32_t child_kind = -1;
      if (int32_t rc = readInt(child, qov::A_KIND, &child_kind); rc < 0) return rc;
      // The root keeps a mark instead of counting, since it may hold other children too. Adding an
      // attribute map, a main layout and a legend works: only the main layout sets the mark. A
      // second main layout finds 1 and is refused.
      if (!besideMainLayout(child_kind)) {
        int32_t have = 0;
        if (int32_t rc = readInt(o, A_MAINLAYOUT, &have); rc < 0) return rc;
        if (have == 1) return oneChildOnly();
        pblk mark = qov::pbInt32(A_MAINLAYOUT, 1);
        if (int32_t rc = qov::setAttributes(o, 1, &mark); rc < 0) return rc;
      }
    }
  }
  return wobmth(o, ctxOf(ctx)->parent, M_ADDCHILD, argc, argv);
}

int32_t lytPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // The parent's part goes first in the stream; lytRestore calls its parent first for the same
  // reason.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1) return logged(qov::kInternal);
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argc > 1 ? argv[1].value.p : nullptr;
  return logged(persistLists(o, s, store));
}

int32_t lytRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  RestoreArgs a{static_cast<qov::RestoreCursor*>(argv[0].value.p), {}};
  // Argument 1 lands in cx[0] and argument 3 in cx[2]; further arguments are ignored.
  for (int32_t i = 1; i < argc && i < 4; ++i) a.cx[i - 1] = argv[i].value.p;
  int16_t tag = 0, present = 0;
  if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
  if (tag != A_CLASSVARS) return badTag();
  for (int16_t atom : {A_CLASSVARS, A_INSETVARS}) {
    if (int32_t rc = readInt16(a.cursor, &present); rc < 0) return rc;
    if (present != 0)
      if (int32_t rc = restoreList(o, a, atom); rc < 0) return rc;
  }
  // After the two flagged lists the entries are taken in whatever order their tags come, until
  // PERSIST_END. An unknown tag ends the restore with an error, because entries carry no length by
  // which they could be skipped. A new kind of entry therefore needs a case here as well as in
  // persistLists.
  for (;;) {
    if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
    int32_t rc = 0;
    switch (tag) {
      case qov::PERSIST_END: return 0;
      case A_LIST5354: case A_COLUMNVARS: case A_ROWVARS: rc = restoreList(o, a, tag); break;
      case A_ROLEMAP: case A_SORTORDERS: rc = restoreMap(o, a, tag); break;
      default: return badTag();
    }
    if (rc < 0) return rc;
  }
}

int32_t stglyot(qov::ClassRequest** request) {
  return handleClassRequest(request, {"TEMPLATE", "STGLAYOUT", "TEMPLATE.STGCOMPONENT", kMethods, 10, kAttrs, 280, 1,
                                      true, kBinds});
}

}  // namespace xob
