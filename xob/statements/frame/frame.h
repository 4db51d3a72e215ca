// The statement class frame: every statement class is one constant row (its class
// definition, its option vocabulary, its element) and the generic code here reads the row.
// A class handler, the shared constructor, the two destructors and the scriptOut
// interpreter are templates over the row, so each class binds functions of its own that
// know their row without a lookup.
#pragma once
#include <cstdint>
#include <span>

#include "host/objects.h"
#include "xob/core/classdef.h"
#include "xob/core/script_args.h"

namespace xob::stmt {

// How an option's value is written; the read type follows from it (readType).
enum class Put : uint8_t {
  Skey,          // addSkeyAttribute
  Clean,         // addCleanSkeyAttribute
  CleanStripped, // addCleanSkeyAttribute, matching quotes stripped
  StyleRef,      // addStyleRefAttribute
  ConstVar,      // addConstVarSkeyAttribute: constant under name, data column under var
  ConstVarUnq,   // the same, constants unquoted
  ConstVarPblk,  // addConstVarPblkAttribute (value of any type), constants unquoted
  VarListPblk,   // addConstVarVarListPblkAttribute (a List writes item events under var)
  ScExprUnit,    // addScExprRangeDblAttribute in [0, 1]
  UnitDbl,       // a number, addRangeDblAttribute in [0, 1]
  ColorItems,    // colorListToEvents, item name, option text in extra (result not examined)
  StrItems,      // strListToEvents, item name
  RoleMap,       // role map items: data columns only, the name through varKeyToCleanString
  TipFormatMap,  // map items through resolveDynAsFormat
  TipLabelMap,   // map items through resolveDynAsCleanConstStr
  TriState,      // integer: "true" when positive, "false" when negative, 0 writes nothing
  ColorStyleRef, // addColorStyleRefAttribute
  PosDbl,        // a number, addPosDblAttribute (0 included: the helper warns)
  Length,        // addLengthAttribute in pixels, base the design height
  SEALength,     // addSEALengthAttribute in pixels, base the design height
  SizePoints,    // addSEALengthAttribute, in points when the object's 4250 is set
  StyleElemText, // addStyleElemAttrAttribute, else addCleanSkeyAttribute
  StyleElemUnq,  // addStyleElemAttrAttribute, else addCleanSkeyAttribute with quotes stripped
  Pattern,       // style element, else a line pattern number 1 to 46, else the text
  AttrValue,     // the value of a VALUE statement: a keyword or a list of values
  StatVar,       // a data column through varKeyToCleanString, else nothing
  PanelValues,   // "panelbycount" and "panelnumber" from the first symbol store (no read)
  AutoOrLength,  // "AUTO" (four characters, any case) as it stands, else SEALength
  Limit,         // a band limit: the text, a constant's value, or the data column under var
  Offset,        // a data column under var, else addScExprRangeDblAttribute -0.5 to 0.5
  Bool,          // a boolean bit, when its set bit is on (result not examined)
  PosInt,        // an integer, addPosIntAttribute (0 included: the helper warns)
  ZPosInt,       // an integer, addZPosIntAttribute
  Dbl,           // a number, addDblAttribute
  Rule,          // the class's own rule (Opt::rule)
  DblNonZero,    // a number, addDblAttribute, 0 writes nothing
  NonMissDbl,    // a number, addNonMissDblAttribute
  RangeDbl,      // a number, addRangeDblAttribute in [lo, hi]
  RangeDblNonZero, // the same, 0 writes nothing
  PosDblNonZero, // a number, addPosDblAttribute, 0 writes nothing
  IntNonZero,    // an integer, addIntAttribute, 0 writes nothing
  RangeInt,      // an integer, addRangeIntAttribute in [lo, hi]
  NumItems,      // strNumListToEvents: item name, option name in extra, no missing values
  MinMaxItems,   // strMinMaxNumListToEvents, as NumItems
  KpiBounds,     // kpiBoundsListToEvents, item name
  NVPItems,      // strNVPListToEvents, item name
  VarListItems,  // scriptVarListItems over a List of names (PBT_OBJECT), item name
  LengthList,    // addLengthListAttribute, base the design height
  SemiAxis,      // a literal or a constant's text (escaped), else the data column under var
  Cap,           // a data column under var; a name the table does not hold: the text, escaped
  SymbolChar,    // a symbol's character: a Unicode literal's digits, or a symbol name upper-cased
};

struct Opt;
// A class's own rule for one row: the type its value is read as, and whether it also runs
// when the value is not set (or is a null text).
struct Rule {
  uint16_t read_type;
  bool when_unset;
  int32_t (*write)(qov::HostObject* o, const ScriptCtx& c, const Opt& row, const qov::pblk& value);
};

struct Opt {
  int16_t atom;
  Put put;
  int16_t bit;        // Bool: the bit
  const char* name;   // attribute name (constant name of the constant-or-variable rows), or item name
  const char* var;    // data-column name of the constant-or-variable rows
  const char* extra;  // ColorItems: the option text
  const Rule* rule = nullptr;  // Rule
  int32_t only_kind = -1;      // written only for this kind (the ScriptSpec's kind_atom)
  int32_t not_kind = -1;       // written for every kind but this one
  double lo = 0;               // the range of RangeDbl, RangeDblNonZero and RangeInt
  double hi = 0;
};

constexpr Opt opt(int16_t atom, Put put, const char* name, const char* var = nullptr, const char* extra = nullptr) {
  return {atom, put, 0, name, var, extra};
}
// A data-column-only row: a constant writes nothing.
constexpr Opt col(int16_t atom, const char* var) { return {atom, Put::ConstVar, 0, nullptr, var, nullptr}; }
constexpr Opt flag(int16_t bit, const char* name) { return {0, Put::Bool, bit, name, nullptr, nullptr}; }
constexpr Opt rule(int16_t atom, const Rule& r, const char* name, const char* extra = nullptr) {
  return {atom, Put::Rule, 0, name, nullptr, extra, &r};
}
constexpr Opt onlyKind(Opt o, int32_t kind) { return o.only_kind = kind, o; }
constexpr Opt rng(int16_t atom, Put put, const char* name, double lo, double hi) {
  Opt o = opt(atom, put, name);
  o.lo = lo;
  o.hi = hi;
  return o;
}
constexpr Opt notKind(Opt o, int32_t kind) { return o.not_kind = kind, o; }

// The element a class writes: none (a base class), around its children, self-contained, or
// start and end events without the children.
enum class Element : uint8_t { None, Children, Empty, Childless };
using SubTypeFn = const char* (*)(int32_t kind);
// A class's choice of its element after its options: the element name and sub-type (both
// preset from the class row), or skip (the bag is released and scriptOut returns 0). A negative
// result fails scriptOut (logged once).
struct ElementChoice {
  const char* name;
  const char* sub;
  bool skip = false;
};
using ElementFn = int32_t (*)(qov::HostObject* o, const ScriptCtx& c, int32_t kind, ElementChoice* e);

// An ancestor helper method a class calls after its options; kind -1: for every kind.
struct Helper {
  int32_t method;
  int32_t kind = -1;
};

// The class's scriptOut: the options read after the parent's scriptOut, the ancestor helper
// methods called after them, then the booleans, then the element.
struct ScriptSpec {
  std::span<const Opt> options;
  std::span<const Helper> helpers = {};
  std::span<const Opt> booleans = {};
  Element element = Element::Children;
  const char* element_name = nullptr;
  SubTypeFn sub_type = nullptr;
  int16_t kind_atom = 3752;   // the attribute the sub-type and the helpers' kinds come from
  bool kind_first = false;    // the kind is read before the bag is made
  bool parent_call = true;    // the parent's scriptOut is called with the bag
  int16_t name_atom = 0;      // read as text before the bag: the sub-type (attribute bags)
  int32_t remove_kind = -1;   // for this kind, remove_entry is removed from the bag
  const char* remove_entry = nullptr;
  bool clear = true;          // cleared before its release, the clear's result returned
  const char* end_order = nullptr;  // the end event's values after the name: F finish, T sub-type, B bag ("FTB")
  ElementFn element_fn = nullptr;   // called before the element
  bool kind_after_bag = false;      // the kind is read after the bag is made, before the parent's scriptOut
  bool own_children = false;        // scriptOutChildren from the object's own class, not the parent's
  int32_t element_kind = -1;  // the element is written for this kind only; others: the children
  bool helpers_first = false; // the helper methods run before the options
  bool release_checked = false;  // after a clear of 0, a failed release is the result
  bool req_args = false;      // setReqArgsMissMessage (5425) with the bag and the sub-type
  // 0x80122252 with {unit, line}: name_line when objname (4072) is not set; kind_line when
  // the sub-type function has no name for the kind.
  const char* unit = nullptr;
  int32_t name_line = 0;
  int32_t kind_line = 0;
  std::span<const int16_t> replaces = {};  // the parent's rows of these atoms are not written
};

enum class Destructor : uint8_t { Silent, PassThrough };

struct ClassRow {
  const char* name;    // "STGBARCHART"
  const char* parent;  // "TEMPLATE.STGGRAPH2D"
  std::span<const qov::MethodDecl> methods;
  int32_t implemented;  // the class's own count of bound methods besides new
  std::span<const qov::AttrDecl> attrs;
  int32_t size;
  Destructor destructor;
  ScriptSpec script;
  bool binds_new = true;  // false: the class binds no constructor (the ClassDef's two fields 0)
};

// Declaration patterns.
inline constexpr qov::MethodDecl kPlotPattern[] = {
    methodDecl(3),         methodDecl(263, true),  methodDecl(183, true), methodDecl(184, true),
    methodDecl(262, true), methodDecl(1810, true), methodDecl(3365),
};
inline constexpr qov::MethodDecl kPlotVarListPattern[] = {
    methodDecl(3),         methodDecl(263, true),  methodDecl(183, true), methodDecl(184, true),
    methodDecl(262, true), methodDecl(1810, true), methodDecl(3365),      methodDecl(4049),
};
inline constexpr qov::MethodDecl kOptionObjectPattern[] = {
    methodDecl(3), methodDecl(4), methodDecl(262, true), methodDecl(263, true), methodDecl(183, true),
    methodDecl(184, true),
};
inline constexpr qov::MethodDecl kOwnPersistencePattern[] = {
    methodDecl(3), methodDecl(263, true), methodDecl(183), methodDecl(184), methodDecl(262, true),
    methodDecl(1810, true), methodDecl(3365),
};
inline constexpr qov::MethodDecl kScriptOnlyPattern[] = {
    methodDecl(3, true), methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true), methodDecl(3365),
};
inline constexpr qov::MethodDecl kScriptOnlyNoNewPattern[] = {
    methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true), methodDecl(3365),
};

// The generic parts, for the row they are instantiated on.
int32_t sharedNew(qov::HostObject* handle, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t destroy(const ClassRow& row, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
int32_t scriptOut(const ClassRow& row, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
// Reads the rows' values with one getAttrValues and writes them in order into argv[10].
int32_t writeOptions(qov::HostObject* o, int32_t argc, qov::pblk* argv, std::span<const Opt> rows);
int32_t handle(qov::ClassRequest** request, const ClassRow& row, std::span<const MethodBind> binds);
// The row of the object's own class (defined through handle), or null.
const ClassRow* ownRow(const qov::HostObject* o);
// The atoms whose rows the object's own class replaces (the parent leaves them out).
std::span<const int16_t> replacedAtoms(const qov::HostObject* o);

template <const ClassRow& R>
int32_t scriptOutOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return scriptOut(R, o, ctx, argc, argv);
}
template <const ClassRow& R>
int32_t deleteOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return destroy(R, o, ctx, argc, argv);
}

// addVarList (4049): the parent's, then the class's column options (atoms) that name data
// columns are appended to the List of argument 2.
int32_t addVarList(qov::HostObject* o, void* ctx, std::span<const int16_t> atoms, int32_t argc, qov::pblk* argv);

// The binds of a class that follows the defaults: new, scriptOut and delete.
template <const ClassRow& R>
inline constexpr MethodBind kDefaultBinds[] = {{3, &sharedNew}, {3365, &scriptOutOf<R>}, {4, &deleteOf<R>}};
template <const ClassRow& R, const auto& Atoms>
int32_t addVarListOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return addVarList(o, ctx, Atoms, argc, argv);
}
template <const ClassRow& R, const auto& Atoms>
inline constexpr MethodBind kVarListBinds[] = {
    {3, &sharedNew}, {3365, &scriptOutOf<R>}, {4049, &addVarListOf<R, Atoms>}, {4, &deleteOf<R>}};
template <const ClassRow& R, const auto& Atoms>
int32_t varListHandlerOf(qov::ClassRequest** request) {
  return handle(request, R, kVarListBinds<R, Atoms>);
}
// The option-object classes bind new, delete and scriptOut.
template <const ClassRow& R>
inline constexpr MethodBind kOptionObjectBinds[] = {{3, &sharedNew}, {4, &deleteOf<R>}, {3365, &scriptOutOf<R>}};
template <const ClassRow& R>
int32_t optionObjectHandlerOf(qov::ClassRequest** request) {
  return handle(request, R, kOptionObjectBinds<R>);
}

template <const ClassRow& R>
int32_t handlerOf(qov::ClassRequest** request) {
  return handle(request, R, kDefaultBinds<R>);
}

// The classes that bind scriptOut alone (their rows' binds_new is false): construction and
// destruction are the parent's.
template <const ClassRow& R>
inline constexpr MethodBind kScriptOnlyBinds[] = {{3365, &scriptOutOf<R>}};
template <const ClassRow& R>
int32_t scriptOnlyHandlerOf(qov::ClassRequest** request) {
  static_assert(!R.binds_new);
  return handle(request, R, kScriptOnlyBinds<R>);
}

// A constructor without trace lines (the parent's constructor with the out slot marked).
int32_t plainNew(qov::HostObject* handle, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
template <const ClassRow& R>
inline constexpr MethodBind kPlainNewBinds[] = {{3, &plainNew}, {4, &deleteOf<R>}, {3365, &scriptOutOf<R>}};
template <const ClassRow& R>
int32_t plainNewHandlerOf(qov::ClassRequest** request) {
  return handle(request, R, kPlainNewBinds<R>);
}

// A class whose constructor makes a List kept as the internal attribute -Atom and persisted
// as one chunk (tag Atom) after the parent's; its delete releases the List.
int32_t listNew(int16_t atom, qov::HostObject* handle, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t listDelete(const ClassRow& row, int16_t atom, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
int32_t listPersist(int16_t atom, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
int32_t listRestore(int16_t atom, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
template <int16_t Atom>
int32_t listNewOf(qov::HostObject* h, void* ctx, int32_t number, int32_t argc, qov::pblk* argv) {
  return listNew(Atom, h, ctx, number, argc, argv);
}
template <const ClassRow& R, int16_t Atom>
int32_t listDeleteOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return listDelete(R, Atom, o, ctx, argc, argv);
}
template <int16_t Atom>
int32_t listPersistOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return listPersist(Atom, o, ctx, argc, argv);
}
template <int16_t Atom>
int32_t listRestoreOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return listRestore(Atom, o, ctx, argc, argv);
}
template <const ClassRow& R, int16_t Atom>
inline constexpr MethodBind kListBinds[] = {{3, &listNewOf<Atom>},       {3365, &scriptOutOf<R>},
                                            {4, &listDeleteOf<R, Atom>}, {183, &listPersistOf<Atom>},
                                            {184, &listRestoreOf<Atom>}};
template <const ClassRow& R, int16_t Atom>
int32_t listHandlerOf(qov::ClassRequest** request) {
  return handle(request, R, kListBinds<R, Atom>);
}

// A class whose persistence is the parent's (a failure logged).
int32_t parentPersist(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t parentRestore(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
template <const ClassRow& R>
inline constexpr MethodBind kParentPersistBinds[] = {
    {3, &sharedNew}, {3365, &scriptOutOf<R>}, {4, &deleteOf<R>}, {183, &parentPersist}, {184, &parentRestore}};
template <const ClassRow& R>
int32_t parentPersistHandlerOf(qov::ClassRequest** request) {
  return handle(request, R, kParentPersistBinds<R>);
}

}  // namespace xob::stmt
