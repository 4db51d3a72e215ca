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
  Bool,          // a boolean bit, when its set bit is on (result not examined)
};

struct Opt {
  int16_t atom;
  Put put;
  int16_t bit;        // Bool: the bit
  const char* name;   // attribute name (constant name of the constant-or-variable rows), or item name
  const char* var;    // data-column name of the constant-or-variable rows
  const char* extra;  // ColorItems: the option text
};

constexpr Opt opt(int16_t atom, Put put, const char* name, const char* var = nullptr, const char* extra = nullptr) {
  return {atom, put, 0, name, var, extra};
}
// A data-column-only row: a constant writes nothing.
constexpr Opt col(int16_t atom, const char* var) { return {atom, Put::ConstVar, 0, nullptr, var, nullptr}; }
constexpr Opt flag(int16_t bit, const char* name) { return {0, Put::Bool, bit, name, nullptr, nullptr}; }

// The element a class writes: none (a base class), around its children or self-contained.
enum class Element : uint8_t { None, Children, Empty };
using SubTypeFn = const char* (*)(int32_t kind);

// The class's scriptOut: the options read after the parent's scriptOut, an ancestor helper
// method called after them (0: none), then the booleans, then the element.
struct ScriptSpec {
  std::span<const Opt> options;
  int32_t helper = 0;
  std::span<const Opt> booleans = {};
  Element element = Element::Children;
  const char* element_name = nullptr;
  SubTypeFn sub_type = nullptr;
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
};

// Declaration patterns.
inline constexpr qov::MethodDecl kPlotPattern[] = {
    methodDecl(3),         methodDecl(263, true),  methodDecl(183, true), methodDecl(184, true),
    methodDecl(262, true), methodDecl(1810, true), methodDecl(3365),
};
inline constexpr qov::MethodDecl kOptionObjectPattern[] = {
    methodDecl(3), methodDecl(4), methodDecl(262, true), methodDecl(263, true), methodDecl(183, true),
    methodDecl(184, true),
};

// The generic parts, for the row they are instantiated on.
int32_t sharedNew(qov::HostObject* handle, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t destroy(const ClassRow& row, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
int32_t scriptOut(const ClassRow& row, qov::HostObject* o, void* ctx, int32_t argc, qov::pblk* argv);
// Reads the rows' values with one getAttrValues and writes them in order into argv[10].
int32_t writeOptions(qov::HostObject* o, int32_t argc, qov::pblk* argv, std::span<const Opt> rows);
int32_t handle(qov::ClassRequest** request, const ClassRow& row, std::span<const MethodBind> binds);

template <const ClassRow& R>
int32_t scriptOutOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return scriptOut(R, o, ctx, argc, argv);
}
template <const ClassRow& R>
int32_t deleteOf(qov::HostObject* o, void* ctx, int32_t, int32_t argc, qov::pblk* argv) {
  return destroy(R, o, ctx, argc, argv);
}

// The binds of a class that follows the defaults: new, scriptOut and delete.
template <const ClassRow& R>
inline constexpr MethodBind kDefaultBinds[] = {{3, &sharedNew}, {3365, &scriptOutOf<R>}, {4, &deleteOf<R>}};

template <const ClassRow& R>
int32_t handlerOf(qov::ClassRequest** request) {
  return handle(request, R, kDefaultBinds<R>);
}

}  // namespace xob::stmt
