// The legend statements (DISCRETELEGEND to SIZELEGEND), LEGENDITEM, and the text
// statements (ENTRY, ENTRYTITLE, ENTRYFOOTNOTE, SHORTTEXT and their items), on the frame
// with the legend declaration pattern.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

using qov::HostObject;
using qov::pblk;

constexpr qov::MethodDecl kLegendPattern[] = {
    methodDecl(3), methodDecl(4), methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true),
};

// A boolean whose storage an ancestor keeps.
constexpr qov::AttrDecl ancestorBool(int32_t atom, int32_t bit) {
  qov::AttrDecl a = boolAttr(atom, bit);
  a.storage = -1;
  return a;
}

// ---- StgLegend
constexpr const char* kLegendNames[] = {"DiscreteLegend", "ContinuousLegend", "AxisLegend", "MergedLegend",
                                        "SizeLegend"};
constexpr int32_t kAxisLegend = 2;
// The line our internal error names for a stored legend kind without a name.
constexpr int32_t kLegendKindLine = 212;

constexpr Opt kLegendOptions[] = {
    onlyKind(opt(3418, Put::CleanStripped, "axisname"), kAxisLegend),
    notKind(opt(3418, Put::StrItems, "StatLegendGraphNameItem"), kAxisLegend),
    opt(6131, Put::StrItems, "StatLegendAdditionalNameItem"),
    opt(1620, Put::PosInt, "across"),
    opt(1621, Put::PosInt, "down"),
    opt(3059, Put::StrItems, "StatLegendExcludeListItem"),
    opt(499, Put::Clean, "order"),
    opt(1553, Put::Clean, "sortorder"),
    opt(5433, Put::Clean, "subtype"),
    opt(292, Put::CleanStripped, "title"),
    opt(4083, Put::StyleRef, "titleattrs"),
    opt(5584, Put::Clean, "displaymissing"),
    opt(1774, Put::StyleRef, "valueattrs"),
    opt(3249, Put::PosInt, "valuecount"),
    opt(4141, Put::PosInt, "valuecounthint"),
    opt(6056, Put::Clean, "extractscaletype"),
};
constexpr Opt kLegendBooleans[] = {
    flag(96, "merge"), flag(174, "autoitemsize"), flag(100, "titleborder"), flag(87, "extractscale"),
};
constexpr qov::AttrDecl kLegendAttrs[] = {boolAttr(258, 96), boolAttr(5543, 174), boolAttr(3532, 100),
                                          boolAttr(4044, 87)};

// A stored kind outside the table writes no element.
int32_t legendElement(HostObject*, const ScriptCtx&, int32_t kind, ElementChoice* e) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kLegendNames))) return internalError("stglgnd", kLegendKindLine);
  e->sub = kLegendNames[kind];
  return 0;
}

// ---- StgLegendItem
int32_t reqArgsMessage(HostObject* o, const ScriptCtx& c, const Opt& row, const pblk&) {
  pblk a[2] = {qov::pbObject(0, c.bag), textPb(0, row.name)};
  return wobmth(o, nullptr, M_SETREQARGSMISSMESSAGE, 2, a);
}
constexpr Rule kReqArgsMessage = {qov::PBT_NONE, true, &reqArgsMessage};

constexpr Opt kItemOptions[] = {
    opt(103, Put::Clean, "type"),
    opt(296, Put::ConstVarUnq, "label"),
    opt(1772, Put::StyleRef, "labelattrs"),
    opt(4131, Put::StyleRef, "markerattrs"),
    opt(577, Put::ConstVarUnq, "text"),
    // StgComponent's scriptOut has added the common attributes already.
    rule(0, kReqArgsMessage, "LegendItem"),
};
constexpr Opt kItemBooleans[] = {flag(189, "filledoutlinedmarker")};
constexpr qov::AttrDecl kItemAttrs[] = {ancestorBool(6005, 189)};

constexpr const char* kComponentName = "TEMPLATE.STGCOMPONENT";

}  // namespace

constexpr ClassRow kLegend = {"STGLEGEND", kComponentName, kLegendPattern, 2, kLegendAttrs, 280, Destructor::PassThrough,
                              {.options = kLegendOptions, .booleans = kLegendBooleans, .element_name = "StatLegend",
                               .kind_atom = qov::A_KIND, .clear = false, .end_order = "TBF",
                               .element_fn = &legendElement, .kind_after_bag = true}};
constexpr ClassRow kLegendItem = {"STGLEGENDITEM", kComponentName, kLegendPattern, 2, kItemAttrs, 280,
                                  Destructor::Silent,
                                  {.options = kItemOptions, .booleans = kItemBooleans, .element_name = "StatLegendItem",
                                   .clear = false, .end_order = "FB"}};

int32_t stglgnd(qov::ClassRequest** request) { return handlerOf<kLegend>(request); }
int32_t stglitm(qov::ClassRequest** request) { return handlerOf<kLegendItem>(request); }

}  // namespace xob::stmt
