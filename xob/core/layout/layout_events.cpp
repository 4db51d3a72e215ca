// StgLayout's scriptOut and its attribute groups: a layout fills its bag from the option
// tables of layout_options.h (through the attribute writers), writes the item events those
// options produce, then its element around its children. The root takes over the view's
// global bag; a DiscreteAttrMap may open the pre-cycle element around its own.
#include <cstdio>
#include <cstring>
#include <span>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/component.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/layout/layout.h"
#include "xob/core/layout/layout_local.h"
#include "xob/core/layout/layout_options.h"
#include "xob/core/script_args.h"

namespace xob {
namespace {

using qov::HostObject;
using qov::pblk;
using namespace layout;

constexpr int16_t A_ATTRPRIORITY = 5646;
constexpr int32_t M_STYLEATTR = 665;  // the style element's attribute read

int32_t len32(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

// A work copy of a text: a small one on the stack, a longer one in the object's pool.
class WorkText {
 public:
  WorkText(qov::MemoryPool* pool) : pool_(pool) {}
  WorkText(const WorkText&) = delete;
  WorkText& operator=(const WorkText&) = delete;
  ~WorkText() {
    if (block_) vmfree_handler(pool_, block_, size_, 0);
  }
  // Copies text; false when no block could be had.
  bool assign(const char* text, int32_t len) {
    char* to = local_;
    if (len > static_cast<int32_t>(sizeof local_)) {
      block_ = static_cast<char*>(vmalcp_handler(pool_, static_cast<uint64_t>(len), 8194));
      if (!block_) return false;
      size_ = len;
      to = block_;
    }
    if (len > 0) std::memcpy(to, text, static_cast<size_t>(len));
    text_ = to;
    len_ = len;
    return true;
  }
  char* data() { return text_; }
  int32_t size() const { return len_; }

 private:
  qov::MemoryPool* pool_;
  char local_[128];
  char* block_ = nullptr;
  int64_t size_ = 0;
  char* text_ = local_;
  int32_t len_ = 0;
};

// The ScriptArgs, and whether the pre-cycle element was opened.
struct LayoutCtx : ScriptCtx {
  bool precycle = false;
};

pblk text(int16_t key, std::string_view t) { return qov::pbString(key, t.data(), static_cast<int32_t>(t.size())); }

bool isEnd(int32_t rc) { return (rc & qov::kFacilityMask) == qov::kIterEnd; }

// An iterator over a collection; the caller's Temporary releases it.
int32_t iterate(HostObject* coll, Temporary* it) {
  pblk slot = qov::pbObject(0, nullptr);
  int32_t rc = wobmth(coll, nullptr, qov::M_GETITERATOR, 1, &slot);
  it->object = static_cast<HostObject*>(slot.value.p);
  if (rc >= 0 && !it->object) rc = qov::kNoMemory;
  return rc;
}

// Every entry of the view's global bag into the layout's bag, in the view's order.
int32_t copyGlobalBag(HostObject* from, HostObject* to) {
  Temporary it;
  if (int32_t rc = iterate(from, &it); rc < 0) return rc;
  for (;;) {
    pblk kv[2] = {qov::pbNone(qov::A_ITERKEY), qov::pbNone(qov::A_ITERVALUE)};
    kv[0].type = kv[1].type = qov::PBT_STRING;
    if (int32_t rc = qov::getAttributes(it.object, 2, kv); rc < 0) return rc;
    if (kv[0].status == qov::PBS_NOTSET) return 0;  // an empty bag
    if (kv[0].type != qov::PBT_STRING || kv[1].type != qov::PBT_STRING) return qov::kBadValueType;
    pblk add[2] = {qov::pbCounted(qov::A_KEY, qov::PBT_STRING, kv[0].value.n.count, kv[0].tail.p),
                   qov::pbCounted(qov::A_VALUE, qov::PBT_STRING, kv[1].value.n.count, kv[1].tail.p)};
    if (int32_t rc = wobmth(to, nullptr, qov::M_ADD, 2, add); rc < 0) return rc;
    int32_t rc = wobmth(it.object, nullptr, qov::M_NEXT, 0, nullptr);
    if (rc < 0) return rc;
    if (rc != 0) return 0;
  }
}

// ---- the rules of particular options

// A DiscreteAttrMap's pre-cycle: the start of "StatInitPreCycle", one "StatPreCycle" per
// GraphData element of the style, "StatPreCycleRollout" when the style's attribute priority
// is Color. scriptOut closes the element after the layout's own.
int32_t preCycle(LayoutCtx& c) {
  bool rollout = false;
  if (HostObject* graph = yrdgstl(c.style, 0, 0, "Graph", 5)) {
    pblk a[2] = {qov::pbPtr(0, qov::PBT_BUFFER, nullptr), qov::pbString(A_ATTRPRIORITY, "", 0)};
    if (int32_t rc = wobmth(graph, nullptr, M_STYLEATTR, 2, a); rc < 0) return rc;
    rollout = a[1].status != qov::PBS_NOTSET && a[1].value.n.count == 5 && a[1].tail.text &&
              wzbcup(a[1].tail.text, "Color", 5) == 0;
  }
  if (int32_t rc = sendEvent(c.sink, {text(0, "StatInitPreCycle")}); rc < 0) return rc;
  c.precycle = true;
  if (yrdgstl(c.style, 0, 0, "GraphData1", 10)) {
    for (int32_t n = 1; n > 0; ++n) {
      char element[32], id[12];
      int32_t elen = std::snprintf(element, sizeof element, "GraphData%d", n);
      if (!yrdgstl(c.style, 0, 0, element, elen)) break;
      int32_t ilen = std::snprintf(id, sizeof id, "%d", n);
      if (int32_t rc = sendEvent(c.sink, {text(0, "StatPreCycle"), qov::pbString(qov::A_EVENTID, id, ilen),
                                     qov::pbString(qov::A_STYLEELEM, element, elen), qov::pbInt32(qov::A_EMPTYELEM, 1)});
          rc < 0)
        return rc;
    }
  }
  if (rollout)
    if (int32_t rc = sendEvent(c.sink, {text(0, "StatPreCycleRollout")}); rc < 0) return rc;
  return 0;
}

// "attrpriority": AUTO (any case) is not written; another value is written upper-cased. The
// copy is changed and interned; the option's own text stays as it is.
int32_t attrPriority(HostObject* o, const LayoutCtx& c, const OptionRow& row, qov::Skey value) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, value, &t, &n); rc < 0) return rc;
  WorkText up(o->pool);
  if (!up.assign(t, n)) return qov::kNoMemory;
  if (int32_t rc = wztxxlt(2, up.data(), up.data(), n); rc < 0) return rc;
  if (n == 4 && std::memcmp(up.data(), "AUTO", 4) == 0) return 0;
  qov::Skey key = nullptr;
  if (int32_t rc = yrdstxt(c.store, up.data(), n, &key); rc < 0) return rc;
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, key);
}

int32_t aspectRatio(const LayoutCtx& c, const OptionRow& row, qov::Skey value) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, value, &t, &n); rc < 0) return rc;
  double d = 0;
  if (xfxin(t, n, &d) == 0) return addPosDblAttribute(c.bag, row.name, len32(row.name), d);
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, value);
}

int32_t clipOrItems(const LayoutCtx& c, const OptionRow& row, qov::Skey value) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, value, &t, &n); rc < 0) return rc;
  if (n > 0 && (t[0] == '"' || t[0] == '\''))
    return strListToEvents(value, row.extra, len32(row.extra), c.store, c.dest, c.sink);
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, value);
}

// The panel number: a positive option value; otherwise (after warning 795 for one of 0 or
// less) the number the first symbol store holds under _ZOVART_DPDL_PNUM_, when positive.
int32_t panelNumber(const LayoutCtx& c, const OptionRow& row, const pblk& value) {
  int32_t len = len32(row.name);
  if (value.status != qov::PBS_NOTSET && value.type == qov::PBT_INT32) {
    if (value.value.i32 > 0) return addPosIntAttribute(c.bag, row.name, len, value.value.i32);
    stgLog(795, 11, "PANELNUMBER", value.value.i32);
  }
  if (c.nstores < 1 || !c.stores[0]) return 0;
  pblk kv[2] = {qov::pbSkey(0, yrdtxt("_ZOVART_DPDL_PNUM_")), qov::pbInt32(0, 0)};
  if (wobmth(c.stores[0], nullptr, qov::M_GET, 2, kv) < 0) return 0;
  if (kv[1].status == qov::PBS_NOTSET || kv[1].value.i32 <= 0) return 0;
  return addPosIntAttribute(c.bag, row.name, len, kv[1].value.i32);
}

// The entries of a role or sort-order map: the value is resolved as a dynamic variable; a
// role is written when its variable is a data column, a sort order always, both texts
// escaped (a sort order is template text and may hold markup characters).
int32_t mapItems(HostObject* o, const LayoutCtx& c, const OptionRow& row, HostObject* map) {
  int32_t count = 0;
  {
    pblk v = qov::pbInt32(qov::A_COUNT, 0);
    if (int32_t rc = qov::getAttributes(map, 1, &v); rc < 0) return rc;
    count = v.status == qov::PBS_NOTSET ? 0 : v.value.i32;
  }
  if (count < 1) return 0;
  Temporary it;
  if (int32_t rc = iterate(map, &it); rc < 0) return rc;
  for (;;) {
    pblk kv[2] = {qov::pbSkey(qov::A_ITERKEY, nullptr), qov::pbSkey(qov::A_ITERVALUE, nullptr)};
    if (int32_t rc = qov::getAttributes(it.object, 2, kv); rc < 0) return rc;
    if (kv[0].status == qov::PBS_NOTSET) return 0;
    qov::Skey key = kv[0].type == qov::PBT_SKEY ? kv[0].value.skey : nullptr;
    qov::Skey value = kv[1].type == qov::PBT_SKEY ? kv[1].value.skey : nullptr;
    if (key && value) {
      qov::Skey resolved = nullptr;
      if (int32_t rc = lookupDynVar(value, c.stores, c.nstores, &resolved); rc < 0) return rc;
      if (resolved) value = resolved;
      const char *kt = nullptr, *vt = nullptr;
      int32_t kn = 0, vn = 0;
      if (int32_t rc = yrdgstr(c.store, key, &kt, &kn); rc < 0) return rc;
      WorkText first(o->pool);
      if (row.put == Put::RoleItems) {
        int16_t column = 0;
        if (int32_t rc = isStatVar(c.symtab, value, &column); rc < 0) return rc;
        if (column) {
          if (!first.assign(kt, kn)) return qov::kNoMemory;
          if (int32_t rc = varKeyToCleanString(value, c.store, c.sink, c.dest, c.escape, &vt, &vn); rc < 0) return rc;
          if (int32_t rc = sendEvent(c.sink, {text(0, row.name), qov::pbString(qov::A_TEXT, first.data(), first.size()),
                                         qov::pbString(qov::A_VALUE, vt, vn)});
              rc < 0)
            return rc;
        }
      } else {
        // Each escape's result lives until the next one: the key is copied first.
        if (int32_t rc = cleanString(c.sink, c.dest, &kt, &kn); rc < 0) return rc;
        if (!first.assign(kt, kn)) return qov::kNoMemory;
        if (int32_t rc = yrdgstr(c.store, value, &vt, &vn); rc < 0) return rc;
        if (int32_t rc = cleanString(c.sink, c.dest, &vt, &vn); rc < 0) return rc;
        if (int32_t rc = sendEvent(c.sink, {text(0, row.name), qov::pbString(qov::A_TEXT, first.data(), first.size()),
                                       qov::pbString(qov::A_VALUE, vt, vn)});
            rc < 0)
          return rc;
      }
    }
    int32_t rc = wobmth(it.object, nullptr, qov::M_NEXT, 0, nullptr);
    if (rc < 0) return rc;
    if (isEnd(rc)) return 0;
  }
}

uint16_t readTypeOf(Put p) {
  switch (p) {
    case Put::Dbl: case Put::PosDbl: case Put::UnitDbl: return qov::PBT_DOUBLE;
    case Put::PosInt: case Put::ZPosInt: case Put::PreCycle: case Put::PanelNumber: return qov::PBT_INT32;
    case Put::VarListItems: case Put::RoleItems: case Put::SortOrderItems: return qov::PBT_OBJECT;
    case Put::Bool: return qov::PBT_NONE;
    default: return qov::PBT_SKEY;
  }
}

// One row whose value was read. Returns the writer's status (a refused value is 0).
int32_t writeRow(HostObject* o, LayoutCtx& c, const OptionRow& row, const pblk& v, const uint8_t* bits) {
  const char* name = row.name;
  int32_t len = name ? len32(name) : 0;
  uint16_t type = readTypeOf(row.put);
  bool set = v.status != qov::PBS_NOTSET;
  if (row.put == Put::Bool) {
    if (qov::boolBit(componentOf(o)->base.bool_set, row.bit))
      addText(c.bag, name, qov::boolBit(bits, row.bit) ? "true" : "false");
    return 0;
  }
  if (row.put == Put::PanelNumber) return panelNumber(c, row, v);
  // A value is used only in the form the row reads: a stored value of another type is not
  // this option's and is passed over.
  if (!set || v.type != type || ((type == qov::PBT_SKEY || type == qov::PBT_OBJECT) && !v.value.p)) return 0;
  qov::Skey s = v.value.skey;
  switch (row.put) {
    case Put::Clean: return addCleanSkeyAttribute(c.bag, name, len, c.store, c.sink, c.dest, 0, s);
    case Put::CleanStripped: return addCleanSkeyAttribute(c.bag, name, len, c.store, c.sink, c.dest, 1, s);
    case Put::AspectRatio: return aspectRatio(c, row, s);
    case Put::AttrPriority: return attrPriority(o, c, row, s);
    case Put::Dbl: return addDblAttribute(c.bag, name, len, v.value.d);
    case Put::PosDbl: return addPosDblAttribute(c.bag, name, len, v.value.d);
    case Put::UnitDbl: return addRangeDblAttribute(c.bag, name, len, 0, 1, v.value.d);
    case Put::PosInt: return addPosIntAttribute(c.bag, name, len, v.value.i32);
    case Put::ZPosInt: return addZPosIntAttribute(c.bag, name, len, v.value.i32);
    case Put::StyleRef: return addStyleRefAttribute(c.bag, name, len, s, c.store, c.style, c.sink);
    case Put::ColorStyleRef: return addColorStyleRefAttribute(c.bag, name, len, s, c.store, c.style, c.sink);
    case Put::Length: return addLengthAttribute(c.bag, name, len, c.store, 0, c.height, c.dpi, s);
    case Put::SEALength: return addSEALengthAttribute(c.bag, name, len, c.sink, c.store, c.style, c.dpi, 0, c.height, s);
    case Put::ConstVar:
      return addConstVarSkeyAttribute(s, c.bag, name, nullptr, c.store, c.symtab, c.sink, c.dest, c.escape, 1);
    case Put::VarOnly:
      return addConstVarSkeyAttribute(s, c.bag, nullptr, name, c.store, c.symtab, c.sink, c.dest, c.escape, 0);
    case Put::PreCycle: return v.value.i32 != 0 && c.kind == kLayoutDiscreteAttrMap ? preCycle(c) : 0;
    case Put::ColorItems:
      return colorListToEvents(s, name, len, row.extra, len32(row.extra), c.store, c.style, c.dest, c.sink);
    case Put::StyleElemAttrItems:
      return styleElemAttrListToEvents(s, name, len, row.extra, len32(row.extra), c.store, c.style, c.dest, c.sink);
    case Put::StrItems: return strListToEvents(s, name, len, c.store, c.dest, c.sink);
    case Put::ClipOrItems: return clipOrItems(c, row, s);
    case Put::VarListItems:
      return scriptVarListItems(static_cast<HostObject*>(v.value.p), c.stores, c.nstores, c.store, c.symtab, c.sink,
                                c.dest, c.escape, nullptr, nullptr, nullptr, name, len);
    case Put::RoleItems:
    case Put::SortOrderItems: return mapItems(o, c, row, static_cast<HostObject*>(v.value.p));
    case Put::PanelNumber:
    case Put::Bool: break;
  }
  return 0;
}

// Reads a table's options with one getAttrValues and writes them in the table's order.
int32_t writeOptions(HostObject* o, LayoutCtx& c, std::span<const OptionRow> rows) {
  pblk v[2 + kMaxOptionRows];
  uint8_t bits[80] = {};
  v[0] = c.varrecs;
  v[1] = qov::pbPtr(0, qov::PBT_BUFFER, bits);
  int32_t n = 2;
  for (const OptionRow& row : rows)
    if (uint16_t type = readTypeOf(row.put); type != qov::PBT_NONE) {
      v[n] = qov::pbNone(row.atom);
      v[n].type = type;
      ++n;
    }
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, n, v); rc < 0) return rc;
  int32_t at = 2;
  int32_t rc = 0;
  for (const OptionRow& row : rows) {
    const pblk& value = readTypeOf(row.put) == qov::PBT_NONE ? v[0] : v[at++];
    if (rc = writeRow(o, c, row, value, bits); rc < 0) return rc;
  }
  return rc;
}

// An attribute-group method: the ScriptArgs with the bag as argument 10.
int32_t writeGroup(HostObject* o, int32_t argc, pblk* argv, std::span<const OptionRow> rows) {
  LayoutCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0 || !c.bag) return logged(rc < 0 ? rc : qov::kInternal);
  if (int32_t rc = readInt(o, qov::A_KIND, &c.kind); rc < 0) return logged(rc);
  return logged(writeOptions(o, c, rows));
}

int32_t groupOf(int32_t kind) {
  switch (kind) {
    case kLayoutOverlay3D: return M_ADD3DATTRS;
    case kLayoutDataPanel: case kLayoutDataLattice: return M_ADDDATAPANELLATTICEATTRS;
    case kLayoutOverlayMap: return M_ADDOVERLAYMAPATTRS;
    case kLayoutDrawPolygon: case kLayoutDrawPolyline: return M_ADDPOLYATTRS;
    default: return 0;
  }
}

// The layout's element around its children; a childless layout writes only its children.
int32_t writeElement(HostObject* o, LayoutCtx& c, pblk* args, bool* logged_already) {
  int32_t count = 0;
  if (HostObject* list = componentOf(o)->base.children) {
    pblk v = qov::pbInt32(qov::A_COUNT, 0);
    if (int32_t rc = qov::getAttributes(list, 1, &v); rc < 0) return rc;
    count = v.status == qov::PBS_NOTSET ? 0 : v.value.i32;
  }
  std::string_view element = layoutElementName(c.kind), sub = layoutKindName(c.kind);
  if (count >= 1)
    if (int32_t rc = sendEvent(c.sink, {text(0, element), text(qov::A_TEXT, sub), qov::pbObject(qov::A_ATTRBAG, c.bag)});
        rc < 0)
      return rc;
  if (int32_t rc = wobmth(o, nullptr, M_SCRIPTOUTCHILDREN, 10, args); rc < 0) {
    *logged_already = true;
    return rc;
  }
  if (count < 1) return 0;
  return sendEvent(c.sink, {text(0, element), text(qov::A_TEXT, sub), qov::pbInt32(qov::A_FINISH, 1)});
}

}  // namespace

int32_t lytScriptOut(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  LayoutCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0) return logged(rc);
  Temporary bag;
  if (int32_t rc = createBag(o, &bag.object); rc < 0) return logged(rc);
  c.bag = bag.object;
  if (int32_t rc = readInt(o, qov::A_KIND, &c.kind); rc < 0) return logged(rc);
  // The ten ScriptArgs (for the root without the view's bag) and the layout's bag.
  pblk args[11];
  std::memcpy(args, argv, sizeof(pblk) * 10);
  args[10] = qov::pbObject(0, c.bag);
  if (c.kind == kLayoutStatGraph && argc > 10 && argv[argc - 1].type == qov::PBT_OBJECT && argv[argc - 1].value.p)
    if (int32_t rc = copyGlobalBag(static_cast<HostObject*>(argv[argc - 1].value.p), c.bag); rc < 0)
      return logged(rc);
  // The parent, the group methods and the children log their own failures. A parent chain
  // without a scriptOut has no common attributes to add.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_SCRIPTOUT, 11, args); rc < 0 && rc != qov::kNoMethod) return rc;
  switch (c.kind) {
    case kLayoutStatGraph:
      if (int32_t rc = writeOptions(o, c, kRootOptions); rc < 0) return logged(rc);
      break;
    case kLayoutIf: break;
    case kLayoutGlobalLegend:
    case kLayoutQCGlobalLegend:
      if (int32_t rc = wobmth(o, nullptr, M_ADDGLOBALLEGENDATTRS, 11, args); rc < 0) return rc;
      break;
    default:
      if (int32_t rc = writeOptions(o, c, kCommonOptions); rc < 0) return logged(rc);
      if (int32_t group = groupOf(c.kind))
        if (int32_t rc = wobmth(o, nullptr, group, 11, args); rc < 0) return rc;
  }
  bool quiet = false;
  int32_t rc = writeElement(o, c, args, &quiet);
  if (rc < 0) return quiet ? rc : logged(rc);
  if (c.precycle)
    if (rc = sendEvent(c.sink, {text(0, "StatInitPreCycle"), qov::pbInt32(qov::A_FINISH, 1)}); rc < 0) return logged(rc);
  return rc;
}

int32_t lytAdd3DAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeGroup(o, argc, argv, k3DOptions);
}
int32_t lytAddDataPanelLatticeAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeGroup(o, argc, argv, kDataPanelOptions);
}
int32_t lytAddOverlayMapAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeGroup(o, argc, argv, kOverlayMapOptions);
}
int32_t lytAddPolyAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeGroup(o, argc, argv, kPolyOptions);
}
int32_t lytAddGlobalLegendAttrs(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeGroup(o, argc, argv, kGlobalLegendOptions);
}

}  // namespace xob
