// StgComponent: the base class of every layout, conditional block, plot and element of the
// template tree. It keeps the children in a child List (attribute 3366), checks each new
// child against the nesting rules of its layout kind, persists and restores the list, and
// lets its children write themselves.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"

namespace xob {

// Runs the tree operations of a component on a child list that is created only when needed.
// addChild passes a child through checkRules before appending it, findChild walks the list with an
// iterator, and a write request is forwarded to the children through the list. Persist and restore
// let the parent class handle its part first and then use the same sequence of tags. The host
// reaches all of these by method number, through the tables that stgcmpn hands to
// handleClassRequest.
int32_t componentScriptOut(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
int32_t componentAddCommonAttrs(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);

namespace {

using qov::pblk;
using qov::HostObject;

const qov::MethodCtx* ctxOf(void* ctx) { return static_cast<const qov::MethodCtx*>(ctx); }

// Compares the object's own class name only, so an object of a derived class does not match the
// name of its parent class.
bool nameIs(const HostObject* o, const char* name) {
  int32_t len = 0;
  const char* have = classNameOf(o, &len);
  return wzstcom(have, len, name, wzstlen(name)) == 0;
}

// The classes that may stand in every component, whatever its rules.
constexpr const char* kAlwaysAllowed[] = {"STGCONDBLOCK", "STGATTRIBUTES", "STGBACKGROUNDOPTS", "STGINSETOPTS",
                                          "STGLABELPLACEMENTOPTS"};

int32_t releaseObject(HostObject* o) {
  return qov::callEntry(o->node->destruct, o->node->destruct_ctx, o, qov::kOpDestruct, 0, nullptr);
}

// An iterator over list (getIterator 178); the caller releases it.
int32_t iteratorOf(HostObject* list, HostObject** it) {
  pblk slot = qov::pbObject(0, nullptr);
  int32_t rc = wobmth(list, nullptr, qov::M_GETITERATOR, 1, &slot);
  *it = static_cast<HostObject*>(slot.value.p);
  // Success without an iterator becomes kNoMemory, so callers may use *it whenever the status is
  // not negative.
  return rc < 0 ? rc : (*it ? rc : qov::kNoMemory);
}

// An unset count is 0 and not an error; a failed read also leaves 0 in *count.
int32_t countOf(HostObject* coll, int32_t* count) {
  pblk v = qov::pbInt32(qov::A_COUNT, 0);
  int32_t rc = qov::getAttributes(coll, 1, &v);
  *count = rc < 0 || v.status == qov::PBS_NOTSET ? 0 : v.value.i32;
  return rc;
}

// The child list, made on first use and kept as internal attribute -3366.
int32_t childList(HostObject* o, HostObject** list) {
  StgComponentData* d = componentOf(o);
  if (!d->base.children) {
    HostObject* l = nullptr;
    if (int32_t rc = createCollection(o, "List", 4, &l); rc < 0) return rc;
    // The instance data gets the list before the attribute is set, so cmpDelete can release it
    // even when that set fails.
    d->base.children = l;
    pblk v = qov::pbObject(static_cast<int16_t>(-qov::A_CHILDREN), l);
    if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return rc;
  }
  *list = d->base.children;
  return 0;
}

// ---- methods
int32_t cmpNew(HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  int32_t rc = constructParent(handle, ctx, argc, argv, &o);
  if (rc < 0) return rc;
  // This can only follow constructParent, which delivers the object. Null tells childList to
  // create the list on first need and cmpDelete that there is nothing to release.
  componentOf(o)->base.children = nullptr;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

// The child list is read before the parent's destructor ends the object.
int32_t cmpDelete(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  HostObject* list = componentOf(o)->base.children;
  const qov::ClassNode* parent = ctxOf(ctx)->parent;
  // From here on o must not be touched. The parent's status is not examined, and the saved list is
  // released afterwards in either case.
  qov::callEntry(parent->destruct, parent->destruct_ctx, o, qov::kOpDestruct, argc, argv);
  if (!list) return 0;
  if (int32_t rc = releaseObject(list); rc < 0) {
    xprrlog(0, rc);
    return rc;
  }
  return 0;
}

int32_t cmpAddChild(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !argv[0].value.p) return qov::kInternal;
  auto* child = static_cast<HostObject*>(argv[0].value.p);
  // A count of 0 skips the check. A refusal returns before the child list is fetched or created,
  // so the component stays unchanged.
  if (componentOf(o)->rule_count != 0) {
    pblk arg = qov::pbObject(0, child);
    if (int32_t rc = wobmth(o, nullptr, M_CHECKRULES, 1, &arg); rc < 0) return rc;
  }
  HostObject* list = nullptr;
  if (int32_t rc = childList(o, &list); rc < 0) return rc;
  pblk item = qov::pbObject(0, child);
  int32_t rc = wobmth(list, nullptr, qov::M_ADD, 1, &item);
  if (rc < 0) return rc;
  // Of all children only a conditional block is told its component, through an internal attribute.
  // This follows the add, so when the set fails the child is already in the list.
  if (nameIs(child, "STGCONDBLOCK")) {
    pblk enclosing = qov::pbObject(static_cast<int16_t>(-A_ENCLOSING), o);
    return qov::setAttributes(child, 1, &enclosing);
  }
  return rc;
}

int32_t cmpCheckRules(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || !argv[0].value.p) return qov::kInternal;
  auto* child = static_cast<HostObject*>(argv[0].value.p);
  for (const char* name : kAlwaysAllowed)
    if (nameIs(child, name)) return 0;
  const StgComponentData* d = componentOf(o);
  if (d->rule_count <= 0) return 0;
  for (int32_t i = 0; i < d->rule_count; ++i) {
    const LayoutRule& r = d->rules[i];
    if (!nameIs(child, r.class_name)) continue;
    // A rule with an atom matches only if the child's attribute has the required value. Otherwise
    // the loop goes on, so several rules may name one class with different values.
    if (r.atom > 0) {
      pblk v = qov::pbInt32(static_cast<int16_t>(r.atom), -1);
      if (int32_t rc = qov::getAttributes(child, 1, &v); rc < 0) return rc;
      if (v.value.i32 != r.required) continue;
    }
    return d->rule_mode != 0 ? 0 : kRuleRefused;
  }
  // No rule matched, which is the reverse of the case above: in mode 1 a child without a matching
  // rule is refused, in mode 0 it is accepted.
  return d->rule_mode != 0 ? kRuleRefused : 0;
}

// The text of a typed value that a get-attributes read delivered (a counted text or an skey).
bool textOfValue(const pblk& v, const char** text, int32_t* len) {
  // A false result leaves text and len untouched, so callers preset them. On success they point
  // into the value's own text and nothing is copied.
  if (v.status == qov::PBS_NOTSET) return false;
  if (v.type == qov::PBT_STRING) {
    *text = v.tail.text;
    *len = v.value.n.count;
    return true;
  }
  if (v.type == qov::PBT_SKEY && v.value.skey) {
    *text = v.value.skey->text;
    *len = v.value.skey->length;
    return true;
  }
  return false;
}

// Whether child meets findChild's condition cond; a negative status of the read is returned.
int32_t meetsCondition(HostObject* child, const pblk& cond, bool* meets) {
  *meets = false;
  // The condition's type selects the comparison. A condition that is neither an int32 nor a string
  // leaves *meets false without an error.
  if (cond.type == qov::PBT_INT32) {
    pblk v = qov::pbInt32(cond.key, 0);
    if (int32_t rc = qov::getAttributes(child, 1, &v); rc < 0) return rc;
    *meets = v.status != qov::PBS_NOTSET && v.value.i32 == cond.value.i32;
  } else if (cond.type == qov::PBT_STRING) {
    pblk v = qov::pbString(cond.key, nullptr, 0);
    if (int32_t rc = qov::getAttributes(child, 1, &v); rc < 0) return rc;
    const char* text = nullptr;
    int32_t len = 0;
    *meets = textOfValue(v, &text, &len) && wzstcom(text, len, cond.tail.text, cond.value.n.count) == 0;
  }
  return 0;
}

// The last argument is always the result slot. With two arguments argv[1] is therefore the slot,
// and only from three on is it a condition.
int32_t cmpFindChild(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 2) return qov::kInternal;
  pblk& result = argv[argc - 1];
  // Resetting the slot first means that a search without a match returns a null object and no
  // error of its own, so callers must test the object as well as the status.
  result = qov::pbObject(qov::A_ITEM, nullptr);
  HostObject* list = componentOf(o)->base.children;
  if (!list) return 0;
  const char* want = argv[0].tail.text;
  int32_t want_len = argv[0].value.n.count;
  int32_t count = 0;
  int32_t rc = countOf(list, &count);
  if (rc < 0) return rc;
  HostObject* it = nullptr;
  if (rc = iteratorOf(list, &it); rc < 0) return rc;
  for (int32_t i = 0; i < count && rc >= 0; ++i) {
    pblk cur = qov::pbObject(qov::A_ITERITEM, nullptr);
    if (rc = qov::getAttributes(it, 1, &cur); rc < 0) break;
    auto* child = cur.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(cur.value.p);
    if (child && cur.type == qov::PBT_OBJECT) {
      int32_t len = 0;
      const char* name = classNameOf(child, &len);
      bool match = wzstcom(name, len, want, want_len) == 0;
      if (match && argc > 2) {
        if (int32_t r2 = meetsCondition(child, argv[1], &match); r2 < 0) {
          // The status is kept and the loop left, instead of returning here, so that the iterator
          // is still released below.
          rc = r2;
          break;
        }
      }
      if (match) {
        result = qov::pbObject(qov::A_ITEM, child);
        break;
      }
    }
    rc = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr);
  }
  releaseObject(it);
  return rc;
}

// Argument 0 carries the attribute's atom and the last argument receives the collection; the
// options between them are recognized by key, in any order. A nonzero create flag skips the lookup
// and makes a new collection even where one is stored. With 0 a collection is made only if the
// lookup yields none.
int32_t cmpFindCreateCollection(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 2) return qov::kInternal;
  int16_t atom = argv[0].value.i16;
  int16_t create = 0;
  const char* cls = "list";
  int32_t cls_len = 4;
  for (int32_t i = 1; i < argc - 1; ++i) {
    if (argv[i].key == A_CREATEFLAG) create = argv[i].value.i16;
    else if (argv[i].key == A_COLLCLASS && argv[i].type == qov::PBT_STRING && argv[i].tail.text) {
      cls = argv[i].tail.text;
      cls_len = argv[i].value.n.count;
    }
  }
  HostObject* coll = nullptr;
  int32_t rc = 0;
  if (create == 0) {
    pblk v = qov::pbObject(atom, nullptr);
    rc = qov::getAttributes(o, 1, &v);
    if (rc >= 0 && v.status != qov::PBS_NOTSET) coll = static_cast<HostObject*>(v.value.p);
  }
  if (!coll) {
    if (rc = createCollection(o, cls, cls_len, &coll); rc >= 0) {
      // The attribute is read under its atom but stored under the negated one: a collection read
      // as 3366 is written as -3366.
      pblk v = qov::pbObject(static_cast<int16_t>(-atom), coll);
      rc = qov::setAttributes(o, 1, &v);
    }
    if (rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
  }
  argv[argc - 1] = qov::pbObject(qov::A_NEWOBJ, coll);
  return rc;
}

int32_t cmpPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argc > 1 ? argv[1].value.p : nullptr;
  // After the parent's data come the children tag, a 1 or 0 for whether items follow, the items,
  // and the end mark. cmpRestore reads exactly this order, so the two must change together.
  if (int32_t rc = xyswrit(s, "s", qov::A_CHILDREN); rc < 0) return rc;
  HostObject* list = componentOf(o)->base.children;
  int32_t count = 0;
  // A missing list and an empty one are both written as 0, so restoring creates no list for
  // either.
  if (list) {
    if (int32_t rc = countOf(list, &count); rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
  }
  if (count >= 1) {
    if (int32_t rc = xyswrit(s, "s", 1); rc < 0) return rc;
    HostObject* it = nullptr;
    if (int32_t rc = iteratorOf(list, &it); rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
    int32_t rc = persistAnyList(it, s, store, list, &yrdstpb);
    // The release comes before the status test, so a failed write does not leave the iterator
    // behind.
    releaseObject(it);
    if (rc < 0) return rc;
  } else if (int32_t rc = xyswrit(s, "s", 0); rc < 0) {
    return rc;
  }
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t badTag() {
  xprrlog(0, qov::kBadTag);
  return qov::kBadTag;
}

int32_t cmpRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return rc;
  auto* c = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  // Up to three context pointers follow the cursor, and absent ones stay null. With argc 3, cx[0]
  // and cx[1] are filled and cx[2] is null.
  void* cx[3] = {};
  for (int32_t i = 1; i < argc && i < 4; ++i) cx[i - 1] = argv[i].value.p;
  int16_t tag = 0, present = 0, end = 0;
  if (int32_t rc = readInt16(c, &tag); rc < 0) return rc;
  // A different tag means the cursor is not at this class's part, so nothing further is read from
  // it.
  if (tag != qov::A_CHILDREN) return badTag();
  if (int32_t rc = readInt16(c, &present); rc < 0) return rc;
  if (present != 0) {
    HostObject* list = nullptr;
    if (int32_t rc = childList(o, &list); rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
    if (int32_t rc = restoreAnyList(c, cx[0], o->pool, list, cx[1], cx[2], &yrdrspb); rc < 0) return rc;
  }
  if (int32_t rc = readInt16(c, &end); rc < 0) return rc;
  return end == qov::PERSIST_END ? 0 : badTag();
}

int32_t cmpScriptOutChildren(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  HostObject* list = componentOf(o)->base.children;
  if (!list) return 0;
  // The caller's arguments are wrapped whole, so the children get the same ones this method
  // received.
  pblk args[2] = {qov::pbInt32(qov::A_METHOD, M_SCRIPTOUT), qov::pbList(qov::A_ARGS, argc, argv)};
  return wobmth(list, nullptr, qov::M_FOREACH, 2, args);
}

// The text of a bag entry; *len 0 when the entry is missing or not a text.
int32_t bagText(HostObject* bag, const char* key, const char** text, int32_t* len) {
  pblk kv[2] = {qov::pbString(0, key, wzstlen(key)), qov::pbString(0, "", 0)};
  int32_t rc = wobmth(bag, nullptr, qov::M_GET, 2, kv);
  *text = "";
  *len = 0;
  // The empty presets above must come first, because textOfValue does not write to them when the
  // entry is not a text.
  if (rc >= 0) textOfValue(kv[1], text, len);
  return rc;
}

// The message is not printed but stored in the bag under "reqargsmissingmsg". A string in argument
// 1 supplies the statement text; otherwise the bag's "_stmt" entry does.
int32_t cmpSetReqArgsMissMessage(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || !argv[0].value.p) return qov::kInternal;
  auto* bag = static_cast<HostObject*>(argv[0].value.p);
  const char* stmt = "";
  int32_t stmt_len = 0;
  if (argc > 1 && argv[1].type == qov::PBT_STRING) {
    stmt = argv[1].tail.text ? argv[1].tail.text : "";
    stmt_len = argv[1].value.n.count;
  } else if (int32_t rc = bagText(bag, "_stmt", &stmt, &stmt_len); rc < 0 && rc != qov::kNotFound) {
    // A statement without its text gets the message without it.
    return rc;
  }
  const qov::OutputControlBlock* ocb = componentOf(o)->base.ocb;
  // A quiet run returns success without adding the entry, so whoever reads the bag must accept
  // that it is absent.
  if (ocb && ocb->record && ocb->record->quiet) return 0;
  // A failed read of the name leaves the preset empty text: the message without a name.
  const char* name = "";
  int32_t name_len = 0;
  bagText(bag, "name", &name, &name_len);
  char text[300];
  // Message 887 takes the statement and the name, 886 the statement alone. Each text is preceded
  // by its length because it is counted.
  if (name_len > 0) xpmstr(text, sizeof text, 580, 887, stmt_len, stmt, name_len, name);
  else xpmstr(text, sizeof text, 580, 886, stmt_len, stmt);
  pblk kv[2] = {qov::pbString(0, "reqargsmissingmsg", 17), qov::pbString(0, text, wzstlen(text))};
  return wobmth(bag, nullptr, qov::M_ADD, 2, kv);
}

// The key of argument 0 names the attribute, and the argument is overwritten with the answer.
// Stored attributes are searched before the declared booleans.
int32_t cmpGetRawBoolAttr(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1) return qov::kInternal;
  int16_t atom = argv[0].key;
  qov::TemplateBase& b = componentOf(o)->base;
  for (qov::StoredAttr* n = b.stored; n; n = n->next)
    if (n->atom == atom) {
      // The result is a one-element list that points at the stored value itself, so it is usable
      // only as long as that entry exists.
      argv[0] = qov::pbList(atom, 1, &n->value);
      return 0;
    }
  // The walk goes from the object's own class up through its parents, so the nearest boolean
  // declaration decides.
  for (const qov::ClassNode* node = o->node; node; node = node->parent) {
    // The mask picks a bucket: with a mask of 15, atom 1026 would land in bucket 2. Other atoms
    // can share the chain, hence the comparison below.
    for (const qov::AttrEntry* e = node->attrs[node->attr_mask & static_cast<uint32_t>(atom)]; e; e = e->next) {
      if (e->atom != atom || e->decl->type != qov::PBT_BOOL) continue;
      // Set and value are separate bits, so an option never set is reported as such and not as
      // false.
      if (!qov::boolBit(b.bool_set, e->decl->bit)) return kNotSetOrDeclared;
      argv[0] = qov::pbBool(atom, qov::boolBit(b.bool_values, e->decl->bit) ? 1 : 0);
      return 0;
    }
  }
  return kNotSetOrDeclared;
}

// Of these 15 declarations 3 are inherited, which leaves the 12 that stgcmpn passes as
// implemented. Adding a method here means adjusting that number.
constexpr qov::MethodDecl kMethods[] = {
    methodDecl(3),    methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true), methodDecl(183),
    methodDecl(184),  methodDecl(4),         methodDecl(3364),      methodDecl(4444),       methodDecl(4158),
    methodDecl(4221), methodDecl(3365),      methodDecl(3439),      methodDecl(5425),       methodDecl(5577),
};
// The second number is the bit that cmpGetRawBoolAttr tests in both bit arrays, so two options
// must not share one.
constexpr qov::AttrDecl kAttrs[] = {boolAttr(1026, 79), boolAttr(4820, 172), boolAttr(1539, 133)};
// Each declared method that is not inherited needs an entry here, since bindMethods works from
// this table alone.
constexpr MethodBind kBinds[] = {
    {3, &cmpNew},
    {183, &cmpPersist},
    {184, &cmpRestore},
    {4, &cmpDelete},
    {3364, &cmpAddChild},
    {4444, &cmpCheckRules},
    {4158, &cmpFindChild},
    {4221, &cmpFindCreateCollection},
    {3365, &componentScriptOut},
    {3439, &cmpScriptOutChildren},
    {5425, &cmpSetReqArgsMissMessage},
    {5577, &cmpGetRawBoolAttr},
    {6173, &componentAddCommonAttrs},  // bound without a declaration
};

}  // namespace

int32_t createCollection(HostObject* owner, const char* cls, int32_t cls_len, HostObject** out) {
  *out = nullptr;
  pblk a[4] = {qov::pbString(qov::A_FAMILY, "collection", 10), qov::pbString(qov::A_CLASSNAME, cls, cls_len),
               qov::pbObject(qov::A_NEWOBJ, nullptr), qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, owner->pool)};
  int32_t rc = wobmth(owner->node->info->factory, nullptr, qov::M_CREATEOBJECT, 4, a);
  *out = static_cast<HostObject*>(a[2].value.p);
  // The factory delivers the object in the third argument; success with that slot still empty is
  // turned into an error.
  if (rc >= 0 && !*out) rc = qov::kNoMemory;
  return rc;
}

int32_t constructParent(HostObject* handle, void* ctx, int32_t argc, pblk* argv, HostObject** out) {
  *out = nullptr;
  if (argc < 1) return qov::kInternal;
  const qov::ClassNode* parent = ctxOf(ctx)->parent;
  // The slot is cleared because the parent's constructor returns the object in it; an old pointer
  // left there could pass for the new object.
  argv[0] = qov::pbObject(0, nullptr);
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  *out = static_cast<HostObject*>(argv[0].value.p);
  return rc >= 0 && !*out ? qov::kNoMemory : rc;
}

void traceLine(HostObject* o, const qov::MethodCtx* ctx, int32_t number, const char* text) {
  const int32_t* trace = componentOf(o)->base.trace;
  // Only bit 0 of the trace word counts: 3 traces, 2 does not.
  if (trace && (*trace & 1)) yrdtrce(ctx->node, 0, number, "%s", text);
}

// The 272 is the size of StgComponentData, which the header asserts, so a new field there means
// changing both.
int32_t stgcmpn(qov::ClassRequest** request) {
  return handleClassRequest(request, {"TEMPLATE", "STGCOMPONENT", "TEMPLATE.TEMPLATE", kMethods, 12, kAttrs, 272, 1,
                                      true, kBinds});
}

}  // namespace xob
