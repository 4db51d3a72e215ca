// StgGraph2D, the base class of the plots: the options every plot shares, its map items,
// the five attribute-group methods its subclasses call, and the persisted form of its
// three maps and category-variable list.
#include "frame/method.h"
#include "host/atoms.h"
#include "host/persist.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

using qov::HostObject;
using qov::pblk;

// Implements the shared plot base class: it writes the common plot options and flags as script,
// and saves and restores three maps and a category list. Script output, persist and restore each
// run the parent's method first and then add their own part. Further option groups are separate
// methods over their own tables, so a subclass calls just those it needs. Persist and restore
// share one stream layout and must change together. The table at the end binds the functions to
// their method numbers.
constexpr int16_t A_ROLEMAP = 4223, A_TIPFORMATS = 3625, A_TIPLABELS = 4224, A_CATEGORYVARS = 4020;

// A row with two names, such as x and xvar, can write its attribute either as a constant or as a
// variable. A null first name, as for categoryvar and urlvar, leaves just the second form.
constexpr Opt kOptions[] = {
    opt(4313, Put::Skey, "_stmt"),
    opt(1050, Put::ConstVarPblk, "x", "xvar"),
    opt(1051, Put::ConstVarPblk, "y", "yvar"),
    col(1547, "zvar"),
    opt(4020, Put::VarListPblk, nullptr, "categoryvar", "StatCategoryVarItem"),
    opt(5378, Put::Clean, "categoryattrvar"),
    col(4021, "responsevar"),
    col(146, "classvar"),
    opt(5335, Put::Clean, "arrangement"),
    opt(5569, Put::StyleRef, "baselineattrs"),
    opt(4034, Put::ConstVar, "baselineintercept", "baselineinterceptvar"),
    opt(1562, Put::ScExprUnit, "barwidth"),
    opt(5608, Put::Clean, "categoryorderrole"),
    opt(5418, Put::ScExprUnit, "clusterwidth"),
    opt(6000, Put::Clean, "clusteraxis"),
    col(5289, "colorgroup"),
    opt(5373, Put::Clean, "colorgroupattrvar"),
    opt(4302, Put::StyleRef, "colormodel"),
    opt(6108, Put::ColorItems, "statcolormodelcoloritem", nullptr, "COLORMODEL"),
    col(5290, "colorresponse"),
    opt(5374, Put::Clean, "colorresponseattrvar"),
    opt(4127, Put::StyleRef, "connectattrs"),
    opt(4446, Put::Clean, "connectorder"),
    opt(3712, Put::ConstVarPblk, "curvelabel", "curvelabelvar"),
    opt(4209, Put::ConstVarPblk, "curvelabelupper", "curvelabeluppervar"),
    opt(4210, Put::ConstVarPblk, "curvelabellower", "curvelabellowervar"),
    opt(4079, Put::StyleRef, "curvelabelattrs"),
    opt(4211, Put::Clean, "curvelabellocation"),
    opt(3715, Put::Clean, "curvelabelposition"),
    opt(3716, Put::Clean, "curvelabelhalign"),
    opt(3717, Put::Clean, "curvelabelvalign"),
    opt(5919, Put::CleanStripped, "curvelabelsplitchar"),
    opt(5920, Put::Clean, "curvelabelsplitjustify"),
    col(3723, "datalabelvar"),
    opt(6067, Put::Clean, "datalabeltype"),
    opt(4080, Put::StyleRef, "datalabelattrs"),
    opt(5501, Put::Clean, "datalabelposition"),
    opt(5831, Put::Clean, "datalabelfitpolicy"),
    opt(5921, Put::CleanStripped, "datalabelsplitchar"),
    opt(5922, Put::Clean, "datalabelsplitjustify"),
    opt(5560, Put::Clean, "dataskin"),
    opt(3626, Put::UnitDbl, "datatransparency"),
    opt(770, Put::Clean, "display"),
    col(300, "groupvar"),
    opt(5375, Put::Clean, "groupattrvar"),
    opt(4018, Put::Clean, "groupdisplay"),
    opt(4019, Put::Clean, "grouporder"),
    col(309, "groupindex"),
    opt(6159, Put::Clean, "_originalgroup"),
    col(102, "idvar"),
    opt(5554, Put::StyleRef, "fillpatternattrs"),
    opt(254, Put::Clean, "justify"),
    opt(296, Put::ConstVarPblk, "label", "labelvar"),
    opt(1772, Put::StyleRef, "labelattrs"),
    opt(3236, Put::Clean, "labelposition"),
    opt(3389, Put::CleanStripped, "legendlabel"),
    col(5426, "linecolorgroup"),
    col(5427, "linecolorgroupindex"),
    col(5428, "linepatterngroup"),
    col(5429, "linepatterngroupindex"),
    opt(4131, Put::StyleRef, "markerattrs"),
    opt(5997, Put::StyleRef, "markerfillattrs"),
    opt(5998, Put::StyleRef, "markeroutlineattrs"),
    col(3708, "markercolorgroup"),
    col(5430, "markercolorgroupindex"),
    col(3707, "markersymbolgroup"),
    col(5431, "markersymbolgroupindex"),
    col(4143, "markercolorgradient"),
    opt(5376, Put::Clean, "markercolorgradientattrvar"),
    col(4142, "markercharacter"),
    opt(4289, Put::StyleRef, "markercharacterattrs"),
    opt(6043, Put::Clean, "markercharacterposition"),
    opt(4033, Put::CleanStripped, "missingcategorylabel"),
    opt(4032, Put::CleanStripped, "missinggrouplabel"),
    opt(4011, Put::Clean, "renderer"),
    opt(A_ROLEMAP, Put::RoleMap, "StatRoleItem"),
    opt(3380, Put::ConstVar, "slope", "slopevar"),
    opt(4889, Put::ConstVar, "speclimitlower", "speclimitlowervar"),
    opt(4890, Put::ConstVar, "speclimitupper", "speclimituppervar"),
    opt(3619, Put::StrItems, "StatTipRoleItem"),
    opt(A_TIPFORMATS, Put::TipFormatMap, "StatTipFormatItem"),
    opt(A_TIPLABELS, Put::TipLabelMap, "StatTipLabelItem"),
    {551, Put::ConstVarUnq, 0, nullptr, "urlvar", nullptr},
    opt(1774, Put::StyleRef, "valueattrs"),
    opt(3568, Put::Clean, "xaxis"),
    opt(3570, Put::Clean, "yaxis"),
};
// A change to the table must be matched here, so a row lost in an edit stops the build instead of
// silently dropping an option.
static_assert(std::size(kOptions) == 86);

// The number is a flag number, not an attribute atom: 102 is binaxis here but idvar in the option
// table. The second argument of boolAttr in kAttrs is the same flag number, where atom 4249
// belongs to flag 102, so both places must agree.
constexpr Opt kBooleans[] = {
    flag(102, "binaxis"),
    flag(160, "xbinaxis"),
    flag(161, "ybinaxis"),
    flag(80, "break"),
    flag(81, "clip"),
    flag(91, "includemissingclass"),
    flag(187, "curvelabelsplit"),
    flag(185, "curvelabelsplitchardrop"),
    flag(186, "datalabelsplit"),
    flag(182, "datalabelsplitchardrop"),
    flag(83, "dataselectable"),
    flag(84, "endlabels"),
    flag(158, "xendlabels"),
    flag(159, "yendlabels"),
    flag(86, "extend"),
    flag(189, "filledoutlinedmarkers"),
    flag(163, "includemissingcolor"),
    flag(90, "includemissinggroup"),
    flag(173, "labelstrip"),
    flag(98, "primary"),
    flag(164, "relativescale"),
    flag(170, "smoothconnect"),
    flag(166, "cut"),
    flag(154, "barlabel"),
    flag(135, "reversecolormodel"),
};

// Mixes ordinary options with flag 196, whose attribute 5926 is declared in kAttrs, so that one
// writeOptions call puts the whole group.
constexpr Opt kCommonBlock[] = {
    opt(4307, Put::StyleRef, "altfillattrs"),  col(4309, "blockindexvar"),
    opt(2903, Put::Clean, "filltype"),         opt(1774, Put::StyleRef, "valueattrs"),
    opt(4310, Put::Clean, "valuefitpolicy"),   opt(5927, Put::CleanStripped, "valuesplitchar"),
    opt(4311, Put::Clean, "valuehalign"),      opt(4312, Put::Clean, "valuevalign"),
    flag(196, "valuesplitchardrop"),
};
constexpr Opt kCommonOOC[] = {
    opt(6061, Put::StyleRef, "oocfillattrs"),
    opt(6058, Put::StyleRef, "ooclineattrs"),
    opt(6059, Put::StyleRef, "oocmarkerattrs"),
    opt(6068, Put::StyleRef, "oocoutlineattrs"),
};
constexpr Opt kError[] = {
    col(4070, "erroruppervar"),  col(4068, "errorlowervar"),  col(3393, "xerroruppervar"),
    col(3395, "xerrorlowervar"), col(3385, "yerroruppervar"), col(3388, "yerrorlowervar"),
    opt(4128, Put::StyleRef, "errorbarattrs"), opt(5958, Put::Clean, "errorbarcapshape"),
};
constexpr Opt kOrigin[] = {
    opt(3464, Put::ConstVar, "xorigin", "xoriginvar"),
    opt(3465, Put::ConstVar, "yorigin", "yoriginvar"),
};
// The node and link options before and after the node details (5530).
constexpr Opt kNodeLinkBefore[] = {
    col(5521, "fromid"),
    col(5525, "linkid"),
    opt(6187, Put::StyleRef, "linkattrs"),
    col(5526, "linklabel"),
    opt(6188, Put::StrItems, "StatLinkTipRoleItem"),
    col(5359, "nodeid"),
    col(6189, "nodecolorgroup"),
    opt(6190, Put::StyleRef, "nodecolormodel"),
    opt(6191, Put::ColorItems, "statnodecolormodelcoloritem", nullptr, "NODECOLORMODEL"),
    col(6192, "nodecolorresponse"),
};
constexpr Opt kNodeLinkAfter[] = {
    opt(5531, Put::StyleRef, "nodedetailsattrs"),
    opt(6193, Put::StyleRef, "nodefillattrs"),
    opt(6194, Put::StyleRef, "nodeoutlineattrs"),
    opt(6195, Put::StrItems, "StatNodeTipRoleItem"),
    col(5532, "nodetitle"),
    opt(5533, Put::StyleRef, "nodetitleattrs"),
    col(5360, "parentid"),
    col(5522, "toid"),
};
// The kind whose node details are a single column instead of a list of roles; nodeDetails compares
// it with the stored kind.
constexpr int32_t kPathDiagramKind = 46;

int32_t g2dScriptOut(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx c;
  // A context without a bag counts as an internal error even when scriptCtxOf succeeded, because
  // the steps below depend on the bag.
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0 || !c.bag) return logged(rc < 0 ? rc : qov::kInternal);
  qov::ClassNode* parent = ctxOf(ctx)->parent;
  // The parent's output comes before the plot's own rows. The argument count is a fixed eleven, so
  // argv must hold that many.
  if (int32_t rc = wobmth(o, parent, M_SCRIPTOUT, 11, argv); rc < 0) return rc;
  // Only this table is given the replaced atoms; the flags below are written without that list.
  if (int32_t rc = writeRows(o, c, kOptions, replacedAtoms(o)); rc < 0) return logged(rc);
  pblk bag = qov::pbObject(0, c.bag);
  // A non-negative result is kept and returned at the end instead of 0, so the caller sees what
  // the parent reported. The flags are still written after it.
  int32_t result = wobmth(o, parent, M_SETREQARGSMISSMESSAGE, 1, &bag);
  if (result < 0) return logged(result);
  if (int32_t rc = writeRows(o, c, kBooleans); rc < 0) return logged(rc);
  return result;
}

// Like the three group methods after it, this only runs one table through writeOptions.
// g2dScriptOut does not touch these tables, so a subclass that wants the group has to call the
// method as well.
int32_t g2dCommonBlock(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeOptions(o, argc, argv, kCommonBlock);
}
int32_t g2dError(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) { return writeOptions(o, argc, argv, kError); }
int32_t g2dCommonOOC(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  return writeOptions(o, argc, argv, kCommonOOC);
}
int32_t g2dOrigin(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) { return writeOptions(o, argc, argv, kOrigin); }

// Writes attribute 5530 in one of two forms chosen by the stored kind. Kind 46 takes the value as
// a variable and writes nodedetails only for a column; other kinds pass it on as a string list
// that becomes StatNodeDetailsRoleItem events. An unset, null or differently typed value writes
// nothing and still returns 0.
int32_t nodeDetails(HostObject* o, const ScriptCtx& c) {
  pblk v = qov::pbSkey(5530, nullptr);
  pblk vals[3] = {c.varrecs, qov::pbPtr(0, qov::PBT_BUFFER, nullptr), v};
  // A zeroed scratch buffer on the stack. vals[1] points at it, so that slot must not be used
  // after this function returns.
  uint8_t bits[80] = {};
  vals[1].value.p = bits;
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, 3, vals); rc < 0) return rc;
  if (vals[2].status == qov::PBS_NOTSET || vals[2].type != qov::PBT_SKEY || !vals[2].value.skey) return 0;
  int32_t kind = -1;
  if (int32_t rc = readKind(o, &kind); rc < 0) return rc;
  qov::Skey s = vals[2].value.skey;
  if (kind != kPathDiagramKind) return strListToEvents(s, "StatNodeDetailsRoleItem", 23, c.store, c.dest, c.sink);
  int16_t is_column = 0;
  // A name that is no variable, or is a variable but not a column, is skipped without an error.
  if (!isStatVar(c.symtab, s, &is_column) || !is_column) return 0;
  return addConstVarSkeyAttribute(s, c.bag, nullptr, "nodedetails", c.store, c.symtab, c.sink, c.dest, c.escape, 0);
}

// The details sit between two tables because a function has to choose their form. Keep the three
// calls in this order, since it sets the order of the output.
int32_t g2dNodeLink(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  ScriptCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0 || !c.bag) return logged(rc < 0 ? rc : qov::kInternal);
  if (int32_t rc = writeRows(o, c, kNodeLinkBefore); rc < 0) return logged(rc);
  if (int32_t rc = nodeDetails(o, c); rc < 0) return logged(rc);
  return logged(writeRows(o, c, kNodeLinkAfter));
}

// ---- persistence
constexpr int16_t kMaps[] = {A_ROLEMAP, A_TIPFORMATS, A_TIPLABELS};

// Gives null in *value when the attribute is unset or not an object. *value is assigned even when
// the read fails, so callers test the return code first. The callers here do not release the
// result.
int32_t readObject(HostObject* o, int16_t atom, HostObject** value) {
  pblk v = qov::pbObject(atom, nullptr);
  int32_t rc = qov::getAttributes(o, 1, &v);
  *value = v.status == qov::PBS_NOTSET || v.type != qov::PBT_OBJECT ? nullptr : static_cast<HostObject*>(v.value.p);
  return rc;
}

// A failed read, an unset count and a count of another type all yield 0 in *count; only the failed
// read also shows in the return code.
int32_t countOf(HostObject* coll, int32_t* count) {
  pblk v = qov::pbInt32(qov::A_COUNT, 0);
  int32_t rc = qov::getAttributes(coll, 1, &v);
  *count = rc < 0 || v.status == qov::PBS_NOTSET || v.type != qov::PBT_INT32 ? 0 : v.value.i32;
  return rc;
}

// Releases the held object when the scope ends, which covers the early returns in persistChunks.
// Copying is deleted because two holders would release the same object twice.
struct Held {
  HostObject* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (object) release(object);
  }
};

// Writes each map as tag, presence flag and, if present, contents, in kMaps order; then the
// category list, if there is one, and an end mark. An object with just tip formats gives 4223 0,
// then 3625 1 and the array, then 4224 0 and PERSIST_END.
int32_t persistChunks(HostObject* o, qov::PersistStream* s, void* store) {
  for (int16_t atom : kMaps) {
    if (int32_t rc = xyswrit(s, "s", atom); rc < 0) return rc;
    HostObject* map = nullptr;
    if (int32_t rc = readObject(o, atom, &map); rc < 0) return rc;
    int32_t count = 0;
    if (map)
      if (int32_t rc = countOf(map, &count); rc < 0) return rc;
    // An empty map is stored like a missing one, with 0, so restoring does not create it.
    if (int32_t rc = xyswrit(s, "s", count > 0 ? 1 : 0); rc < 0) return rc;
    if (count <= 0) continue;
    // Declared inside the loop so that each iterator is released before the next map is handled.
    Held it;
    pblk slot = qov::pbObject(0, nullptr);
    if (int32_t rc = wobmth(map, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
    it.object = static_cast<HostObject*>(slot.value.p);
    if (!it.object) return qov::kNoMemory;
    if (int32_t rc = persistAnyAscArray(it.object, s, store, map, &yrdstpb); rc < 0) return rc;
  }
  HostObject* list = nullptr;
  if (int32_t rc = readObject(o, A_CATEGORYVARS, &list); rc < 0) return rc;
  // The list has no presence flag: a missing list shows by the absence of its tag. Its size is not
  // checked, so an empty list is written too.
  if (list) {
    Held it;
    if (int32_t rc = createCollection(o, "ListIterator", 12, &it.object); rc < 0) return rc;
    if (int32_t rc = xyswrit(s, "s", A_CATEGORYVARS); rc < 0) return rc;
    if (int32_t rc = persistAnyList(it.object, s, store, list, &yrdstpb); rc < 0) return rc;
  }
  // Restore keeps reading tags until it meets this mark, so it is needed even when no list was
  // written.
  return xyswrit(s, "s", qov::PERSIST_END);
}

// The parent's data must come first in the stream, because g2dRestore also lets the parent read
// first. The first argument, the stream, is required; the second, the store, may be missing and is
// then passed as null.
int32_t g2dPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  return logged(persistChunks(o, static_cast<qov::PersistStream*>(argv[0].value.p), argc > 1 ? argv[1].value.p : nullptr));
}

// Bundles the cursor with up to three further arguments of the restore call. In the restore
// helpers cx[0] goes ahead of the pool, and the other two follow the collection.
struct RestoreArgs {
  qov::RestoreCursor* cursor;
  void* cx[3];
};

// Mirrors persistChunks: three maps in kMaps order, then tagged lists until the end mark. A
// failure part-way returns at once and does not undo what has already been restored.
int32_t restoreChunks(HostObject* o, const RestoreArgs& a) {
  int16_t tag = 0, present = 0;
  for (int16_t atom : kMaps) {
    if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
    // Maps are positional, so a different tag means the stream is out of step and reading on would
    // misinterpret the data.
    if (tag != atom) return qov::kBadTag;
    if (int32_t rc = readInt16(a.cursor, &present); rc < 0) return rc;
    if (present == 0) continue;
    static const char kClass[] = "associativearray";
    // The first three slots name the owning attribute, ask for creation and give the class name
    // with its length of 16; the fourth comes back holding the map.
    pblk args[4] = {qov::pbInt16(A_COLLATTR, atom), qov::pbInt16(A_CREATEFLAG, 1),
                    qov::pbString(A_COLLCLASS, kClass, 16), qov::pbObject(qov::A_NEWOBJ, nullptr)};
    if (int32_t rc = wobmth(o, nullptr, M_FINDCREATECOLLECTION, 4, args); rc < 0) return rc;
    auto* map = static_cast<HostObject*>(args[3].value.p);
    if (!map) return qov::kNoMemory;
    if (int32_t rc = restoreAnyAscArray(a.cursor, a.cx[0], o->pool, map, a.cx[1], a.cx[2], &yrdrspb); rc < 0)
      return rc;
  }
  // Data written by persistChunks has at most one list here, but the loop accepts several, and the
  // last one read stays set.
  for (;;) {
    if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
    if (tag == qov::PERSIST_END) return 0;
    if (tag != A_CATEGORYVARS) return qov::kBadTag;
    // A List this one replaces stays with the owner pool.
    HostObject* list = nullptr;
    if (int32_t rc = createCollection(o, "List", 4, &list); rc < 0) return rc;
    // The list is filled before it is attached, so a failed read leaves the attribute's earlier
    // value in place.
    if (int32_t rc = restoreAnyList(a.cursor, a.cx[0], o->pool, list, a.cx[1], a.cx[2], &yrdrspb); rc < 0) return rc;
    // The atom is passed negated, as -4020. Unary minus promotes the int16_t to int, hence the
    // cast back.
    pblk v = qov::pbObject(static_cast<int16_t>(-A_CATEGORYVARS), list);
    if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return rc;
  }
}

int32_t g2dRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  RestoreArgs a{static_cast<qov::RestoreCursor*>(argv[0].value.p), {}};
  // With argc 3 this fills cx[0] and cx[1] and leaves cx[2] null from the initializer. The limit
  // of 4 keeps extra arguments from running past the array.
  for (int32_t i = 1; i < argc && i < 4; ++i) a.cx[i - 1] = argv[i].value.p;
  return logged(restoreChunks(o, a));
}

// Nine entries lack the true mark, which matches the 9 in kGraph2D. The three marked true, 263,
// 262 and 1810, have no function in kBinds.
constexpr qov::MethodDecl kMethods[] = {
    methodDecl(3),    methodDecl(263, true), methodDecl(183),  methodDecl(184),  methodDecl(262, true),
    methodDecl(1810, true), methodDecl(4),   methodDecl(3365), methodDecl(6039), methodDecl(4067),
    methodDecl(6066), methodDecl(6186),
};
constexpr qov::AttrDecl kAttrs[] = {
    boolAttr(4249, 102), boolAttr(5287, 160), boolAttr(5288, 161), boolAttr(3381, 80),  boolAttr(3925, 81),
    boolAttr(5918, 187), boolAttr(5916, 185), boolAttr(5917, 186), boolAttr(5915, 182), boolAttr(3979, 83),
    boolAttr(3433, 84),  boolAttr(3443, 158), boolAttr(3445, 159), boolAttr(4126, 86),  boolAttr(5996, 189),
    boolAttr(4457, 91),  boolAttr(5331, 163), boolAttr(4031, 90),  boolAttr(2089, 94),  boolAttr(5981, 173),
    boolAttr(4066, 98),  boolAttr(5337, 164), boolAttr(5439, 170), boolAttr(5358, 166), boolAttr(4887, 135),
    boolAttr(5926, 196),
};
static_assert(std::size(kAttrs) == 26);

}  // namespace

// The last block stays empty, as script output comes from g2dScriptOut through the binds and not
// from the row. The row has to stand ahead of kBinds, which uses it for deleteOf.
constexpr ClassRow kGraph2D = {"STGGRAPH2D", "TEMPLATE.STGCOMPONENT", kMethods, 9, kAttrs, 280, Destructor::PassThrough,
                               {}};

namespace {
constexpr MethodBind kBinds[] = {
    {3, &sharedNew},          {183, &g2dPersist},      {184, &g2dRestore},     {4, &deleteOf<kGraph2D>},
    {3365, &g2dScriptOut},    {6039, &g2dCommonBlock}, {4067, &g2dError},      {6066, &g2dCommonOOC},
    {6186, &g2dNodeLink},     {4174, &g2dOrigin},
};
}  // namespace

int32_t stggr2d(qov::ClassRequest** request) { return handle(request, kGraph2D, kBinds); }

}  // namespace xob::stmt
