// The component base class StgComponent (class handler stgcmpn) and the conditional block
// StgCondBlock (stgcblk): their instance data, the method numbers of the template classes
// and the layout nesting rules that checkRules applies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/objects.h"
#include "host/status.h"

namespace xob {

// Method numbers of the template classes.
enum TemplateMethod : int32_t {
  M_PERSISTYOURSELF = 183,
  M_RESTOREYOURSELF = 184,
  M_SEMANTICS = 262,
  M_SOURCE = 1810,
  M_ADDCHILD = 3364,
  M_SCRIPTOUT = 3365,
  M_SCRIPTOUTCHILDREN = 3439,
  M_USEELSEBLOCK = 3537,
  M_FINDCHILD = 4158,
  M_FINDCREATECOLLECTION = 4221,
  M_CHECKRULES = 4444,
  M_SETREQARGSMISSMESSAGE = 5425,
  M_GETRAWBOOLATTR = 5577,
  M_ADDCOMMONATTRS = 6173,
};

// Attribute atoms of the component classes.
inline constexpr int16_t A_ENCLOSING = 233;     // a conditional block's enclosing component
inline constexpr int16_t A_COLLATTR = 132;      // findCreateCollection: the attribute
inline constexpr int16_t A_CREATEFLAG = 3;      // findCreateCollection: create
inline constexpr int16_t A_COLLCLASS = 4222;    // findCreateCollection: collection class
inline constexpr int16_t A_THENLIST = 3538;
inline constexpr int16_t A_ELSELIST = 3539;

inline constexpr int32_t kRuleRefused = qov::st(0x801222ad);   // the layout does not allow the child
inline constexpr int32_t kNotSetOrDeclared = qov::st(0x80008002);  // getRawBoolAttr

// One nesting rule: a class name and, when atom > 0, the value the child's attribute must have.
struct LayoutRule {
  const char* class_name;
  int32_t atom;
  int32_t required;
};
static_assert(sizeof(LayoutRule) == 16 && offsetof(LayoutRule, atom) == 8);

// A layout kind's rules: mode 1 allows only what a rule matches, 0 refuses what one matches.
struct LayoutRuleDesc {
  int32_t kind;
  int32_t mode;
  int32_t count;
  const LayoutRule* rules;
};
static_assert(sizeof(LayoutRuleDesc) == 24 && offsetof(LayoutRuleDesc, rules) == 16);

struct StgComponentData {
  qov::TemplateBase base;     // 0
  int32_t layout_kind;        // 248: index of the layout kind names (set by StgLayout)
  int32_t rule_mode;          // 252
  int32_t rule_count;         // 256: 0 when the component checks nothing
  int32_t r260;
  const LayoutRule* rules;    // 264
};
static_assert(sizeof(StgComponentData) == 272);
static_assert(offsetof(StgComponentData, layout_kind) == 248 && offsetof(StgComponentData, rule_mode) == 252);
static_assert(offsetof(StgComponentData, rule_count) == 256 && offsetof(StgComponentData, rules) == 264);

struct StgCondBlockData {
  StgComponentData component;  // 0
  qov::HostObject* then_list;  // 272: also internal attribute -3538
  qov::HostObject* else_list;  // 280: also internal attribute -3539
  qov::HostObject* current;    // 288: the list addChild appends to
};
static_assert(sizeof(StgCondBlockData) == 296);
static_assert(offsetof(StgCondBlockData, then_list) == 272 && offsetof(StgCondBlockData, current) == 288);

inline StgComponentData* componentOf(qov::HostObject* o) {
  return reinterpret_cast<StgComponentData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

// The class handlers the entry routes "StgComponent" and "StgCondBlock" to.
int32_t stgcmpn(qov::ClassRequest** request);
int32_t stgcblk(qov::ClassRequest** request);

// The rule descriptor of a layout kind, or null when the kind has none.
const LayoutRuleDesc* layoutRulesOf(int32_t kind);

// Helpers the template classes share: a collection made by the object's class factory in
// its owner pool; the trace line of a method when bit 0 of the object's trace word is set.
int32_t createCollection(qov::HostObject* owner, const char* cls, int32_t cls_len, qov::HostObject** out);
// Runs the parent class's constructor entry (argument 0 the result slot); *out the new object.
int32_t constructParent(qov::HostObject* handle, void* ctx, int32_t argc, qov::pblk* argv, qov::HostObject** out);
void traceLine(qov::HostObject* o, const qov::MethodCtx* ctx, int32_t number, const char* text);
// The class name of an object as its class info gives it.
inline const char* classNameOf(const qov::HostObject* o, int32_t* length) {
  *length = o->node->info->name_len;
  return o->node->info->name;
}

}  // namespace xob
