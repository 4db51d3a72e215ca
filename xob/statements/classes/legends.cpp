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
#include "xob/core/yrd.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/classes/support.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

using qov::HostObject;
using qov::pblk;

// Describes legends, legend items and text entries as option tables and adds functions for the
// cases a plain row does not cover. Element functions turn the stored kind into an element or
// sub-type name, and may refuse it or mark it to be skipped; rule functions handle a value that
// needs its own logic. Each class row gathers its tables and functions for a shared handler
// template. The entry class serves both whole entries and their items, told apart by kind 4, so
// its functions branch on that.
constexpr qov::MethodDecl kLegendPattern[] = {
    methodDecl(3), methodDecl(4), methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true),
};

// ---- StgLegend
constexpr const char* kLegendNames[] = {"DiscreteLegend", "ContinuousLegend", "AxisLegend", "MergedLegend",
                                        "SizeLegend"};
// The index of AxisLegend in kLegendNames. The option table picks rows by it, so the two have to
// move together.
constexpr int32_t kAxisLegend = 2;
// The line our internal error names for a stored legend kind without a name.
constexpr int32_t kLegendKindLine = 212;

// Atom 3418 appears twice and the kind decides which row applies: kind 2 writes it as a single
// axisname, the other kinds as a list of graph name items.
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
// These flag numbers recur in kLegendAttrs and must agree with it: 96 is merge here and belongs to
// attribute 258 there.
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
  // The second slot carries the row's name, here LegendItem; the plot base class calls the same
  // method with the bag alone.
  pblk a[2] = {qov::pbObject(0, c.bag), textPb(0, row.name)};
  return wobmth(o, nullptr, M_SETREQARGSMISSMESSAGE, 2, a);
}
// The true here and in kEntryText goes with functions that cope with an unset value. kRotation has
// false, and its function reads the integer without checking the status.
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

// ---- StgEntry
constexpr int16_t A_ITEMTYPE = 4184;
// Two separate numberings: 4 is an entry kind, just past the four names in kEntryTypes, while 3 is
// an item type and matches the null slot in kItemTypes.
constexpr int32_t kItem = 4, kUnicodeItem = 3;
constexpr const char* kEntryTypes[] = {"Entry", "EntryFootnote", "EntryTitle", "ShortText"};
constexpr const char* kItemTypes[] = {"EntryItem", "Sub", "Sup", nullptr, "Label", "Text"};
constexpr int32_t kItemTypeLine = 295, kEntryTypeLine = 315;

int32_t itemType(HostObject* o, int32_t* type) { return readInt(o, A_ITEMTYPE, type); }

// The text of an entry or an item: a constant's value, or the text without one pair of
// matching quotes, escaped; a Unicode item's hexadecimal digits or its symbol name.
int32_t entryText(HostObject* o, const ScriptCtx& c, const Opt& row, const pblk& v) {
  int32_t type = -1;
  if (int32_t rc = itemType(o, &type); rc < 0) return rc;
  const char* t = nullptr;
  int32_t n = 0;
  qov::Skey s = v.status == qov::PBS_NOTSET ? nullptr : v.value.skey;
  if (s) {
    qov::Skey constant = nullptr;
    // A result of 1 replaces the text by the constant's value, and 0 keeps the text as it stands.
    // A negative result drops the text, with message 799 as well for -2.
    int32_t held = isStatConstExpr(c.symtab, s, &constant);
    if (held == -2) stgLog(799);
    if (held == 1) s = constant;
    else if (held < 0) s = nullptr;
  }
  if (s)
    if (int32_t rc = yrdgstr(c.store, s, &t, &n); rc < 0) return rc;
  // Declared out here because t may point into its data until addCounted has run at the end.
  PoolBuffer upper;
  if (n > 0 && type != kUnicodeItem) {
    // A quoted abc of length 5 becomes abc of length 3. The n >= 2 test leaves a lone quote
    // character alone, which would otherwise match itself and give a negative length.
    if (n >= 2 && (t[0] == '"' || t[0] == '\'') && t[n - 1] == t[0]) ++t, n -= 2;
    if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
  } else if (n > 0) {
    const char* digits = nullptr;
    int32_t count = 0;
    // A negative result is logged and then treated as having no text; 0 means the text is taken as
    // a symbol name; a positive result supplies the digits, which are written as they are.
    int32_t hex = checkUnicodeHexLiteral(t, n, &digits, &count);
    if (hex < 0) {
      stgLog(876, 7, "UNICODE", count, digits);
      n = 0;
    } else if (hex == 0) {
      // The symbol name upper-cased in a copy (the stored text stays), then escaped.
      if (int32_t rc = upper.upcase(t, n); rc < 0) return rc;
      t = upper.b.data;
      if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
      if (int32_t rc = addText(c.bag, "unicodesymbol", "true"); rc < 0) return rc;
    } else {
      t = digits;
      n = count;
    }
  }
  if (n > 0) return addCounted(c.bag, row.name, t, n);
  // An item always has its text, empty when it has none.
  return c.kind == kItem ? addCounted(c.bag, row.name, "", 0) : 0;
}

// 0, 90, 180 and 270 keep the "rotate" entry of the component's attributes.
int32_t rotation(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  // A value such as 45 or 360 has its entry taken out of the bag before message 802 is logged, so
  // the bad angle does not stay among the attributes.
  int32_t r = v.value.i32;
  if (r == 0 || r == 90 || r == 180 || r == 270) return 0;
  pblk k = qov::pbString(qov::A_KEY, row.name, len32(row.name));
  if (int32_t rc = wobmth(c.bag, nullptr, qov::M_REMOVE, 1, &k); rc < 0) return rc;
  return stgLog(802, 6, "ROTATE", r);
}

constexpr Rule kEntryText = {qov::PBT_SKEY, true, &entryText};
constexpr Rule kRotation = {qov::PBT_INT32, false, &rotation};

constexpr Opt kEntryOptions[] = {
    rule(3424, kEntryText, "textvalue"),
    opt(6028, Put::Clean, "haligncenter"),
    rule(3993, kRotation, "rotate"),
    opt(4453, Put::Clean, "textfitpolicy"),
};
constexpr Opt kEntryBooleans[] = {flag(129, "editable")};
constexpr qov::AttrDecl kEntryAttrs[] = {ancestorBool(732, 129)};

// The first symbol store holds __NOGTITLE__ (__NOGFOOTNOTE__): no title (footnote) is written.
bool suppressed(const ScriptCtx& c, int32_t kind) {
  // Applies to kinds 1 (footnote) and 2 (title) only. Finding the name is enough, since its value
  // is not looked at. If yrdtxt gives no key, the entry is written.
  if ((kind != 1 && kind != 2) || c.nstores < 1 || !c.stores[0]) return false;
  qov::Skey name = yrdtxt(kind == 2 ? "__NOGTITLE__" : "__NOGFOOTNOTE__");
  if (!name) return false;
  pblk found{};
  yrdscvl(&found, c.stores[0], name, 1);
  return found.type != qov::PBT_NONE;
}

int32_t entryElement(HostObject* o, const ScriptCtx& c, int32_t kind, ElementChoice* e) {
  e->sub = nullptr;
  // Items are tested before the range check below because kind 4 lies outside kEntryTypes and
  // would be refused there.
  if (kind == kItem) {
    int32_t type = -1;
    if (int32_t rc = itemType(o, &type); rc < 0) return rc;
    // Returning here keeps the null slot 3 of kItemTypes from reaching addText.
    if (type == kUnicodeItem) {
      e->name = "StatEntryItemUnicode";
      return 0;
    }
    if (type < 0 || type >= static_cast<int32_t>(std::size(kItemTypes))) return internalError("stgntry", kItemTypeLine);
    e->name = "StatEntryItem";
    return addText(c.bag, "itemtypestr", kItemTypes[type]);
  }
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kEntryTypes))) return internalError("stgntry", kEntryTypeLine);
  if (int32_t rc = addText(c.bag, "entrytypestr", kEntryTypes[kind]); rc < 0) return rc;
  e->skip = suppressed(c, kind);
  return 0;
}


constexpr const char* kComponentName = "TEMPLATE.STGCOMPONENT";

}  // namespace

// The 2 equals the number of kLegendPattern entries without the true mark, 3 and 4; the other two
// rows here share both pattern and number.
constexpr ClassRow kLegend = {"STGLEGEND", kComponentName, kLegendPattern, 2, kLegendAttrs, 280, Destructor::PassThrough,
                              {.options = kLegendOptions, .booleans = kLegendBooleans, .element_name = "StatLegend",
                               .kind_atom = qov::A_KIND, .clear = false, .end_order = "TBF",
                               .element_fn = &legendElement, .kind_after_bag = true}};
constexpr ClassRow kLegendItem = {"STGLEGENDITEM", kComponentName, kLegendPattern, 2, kItemAttrs, 280,
                                  Destructor::Silent,
                                  {.options = kItemOptions, .booleans = kItemBooleans, .element_name = "StatLegendItem",
                                   .clear = false, .end_order = "FB"}};

// The element name given here is meant for whole entries, as entryElement sets e->name only for
// items.
constexpr ClassRow kEntry = {"STGENTRY", kComponentName, kLegendPattern, 2, kEntryAttrs, 280, Destructor::Silent,
                             {.options = kEntryOptions, .booleans = kEntryBooleans, .element_name = "StatEntry",
                              .kind_atom = qov::A_KIND, .clear = false, .end_order = "FB", .element_fn = &entryElement}};

int32_t stglgnd(qov::ClassRequest** request) { return handlerOf<kLegend>(request); }
int32_t stglitm(qov::ClassRequest** request) { return handlerOf<kLegendItem>(request); }
int32_t stgntry(qov::ClassRequest** request) { return handlerOf<kEntry>(request); }

}  // namespace xob::stmt
