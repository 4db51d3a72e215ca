// The StatGraph class (TEMPLATE.STATGRAPH): its two class handlers, its constructor and
// destructor, the design size, the copies of its information records that the host asks
// for, and the small collection helpers the compiler files share.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/expr.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/classdef.h"
#include "xob/core/statgraph.h"
#include "xob/core/stgtables.h"

using qov::pblk;

extern "C" {
// The three copiers are passed by address to the foreach calls in sgUnresolved. The one for
// variables also takes a key because it walks a map, while the other two walk lists.
int32_t stgDCpyVarInfo(pblk* key, pblk* value, pblk* args);
int32_t stgDCpyFuncInfo(pblk* item, pblk* args);
int32_t stgDCpyExprInfo(pblk* item, pblk* args);
qov::GrammarBlock* stgstgr();
}

namespace xob {

// These handlers need external linkage because the bind tables below take their addresses while
// the bodies stand elsewhere, sgPersist and sgRestore in statgraph_persist.cpp. Moving the
// declarations into the unnamed namespace would declare different functions.
int32_t sgSource(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgPersist(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgRestore(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgSemantics(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgNewChild(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgNewLayout(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgPushParent(qov::HostObject*, void*, int32_t, int32_t, pblk*);
int32_t sgPopParent(qov::HostObject*, void*, int32_t, int32_t, pblk*);

// ---- collection helpers
bool isClass(qov::HostObject* o, const char* name) {
  // An object without a node or class record counts as not matching, so callers may pass null.
  if (!o || !o->node || !o->node->info) return false;
  const qov::ClassInfo* i = o->node->info;
  return wzstcom(i->name, i->name_len, name, wzstlen(name)) == 0;
}

// Sends createObject to the factory of via's class and takes the new object back from the third
// argument. *out is null after every failure, and a call that succeeds without delivering an
// object is turned into kNoClass.
int32_t makeObject(qov::HostObject* via, const char* family, const char* cls, int32_t cls_len,
                   qov::MemoryPool* pool, int32_t n, pblk* init, qov::HostObject** out) {
  *out = nullptr;
  qov::HostObject* factory = via && via->node && via->node->info ? via->node->info->factory : nullptr;
  if (!factory) return qov::kNoClass;
  pblk a[5] = {qov::pbString(qov::A_FAMILY, family, wzstlen(family)),
               qov::pbString(qov::A_CLASSNAME, cls, cls_len), qov::pbObject(qov::A_NEWOBJ, nullptr),
               qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, pool), qov::pbList(qov::A_INITATTRS, n, init)};
  // The first three arguments are fixed and the optional ones are packed behind them without a
  // gap. With a null pool and n = 2, the attribute list overwrites a[3] and argc is 4; with both
  // present, the pool stays in a[3], the list goes to a[4] and argc is 5.
  int32_t argc = 3;
  if (pool) a[argc++] = a[3];
  if (n > 0) a[argc++] = qov::pbList(qov::A_INITATTRS, n, init);
  int32_t rc = wobmth(factory, nullptr, qov::M_CREATEOBJECT, argc, a);
  if (rc < 0) return rc;
  *out = static_cast<qov::HostObject*>(a[2].value.p);
  return *out ? rc : qov::kNoClass;
}

int32_t addItem(qov::HostObject* list, const pblk& item) {
  // The method call takes a writable argument, so it gets a local copy and the caller's item stays
  // unchanged.
  pblk v = item;
  return wobmth(list, nullptr, qov::M_ADD, 1, &v);
}

int32_t putEntry(qov::HostObject* map, const pblk& key, const pblk& value) {
  // The order is fixed: key first, then value.
  pblk v[2] = {key, value};
  return wobmth(map, nullptr, qov::M_ADD, 2, v);
}

// Asks the collection for its count attribute. *count is zeroed before anything can fail, and an
// attribute that is not set also counts as zero, so an error and an empty collection differ only
// in the status.
int32_t itemCount(qov::HostObject* c, int32_t* count) {
  pblk v = qov::pbInt32(qov::A_COUNT, 0);
  *count = 0;
  if (!c) return qov::kInternal;
  int32_t rc = qov::getAttributes(c, 1, &v);
  if (rc < 0) return rc;
  *count = v.status == qov::PBS_NOTSET ? 0 : v.value.i32;
  return rc;
}

namespace {

// ---- constructor and destructor
int32_t makeCollection(qov::HostObject* via, const char* family, const char* cls, qov::MemoryPool* pool,
                       qov::HostObject** slot) {
  // Because makeObject clears its output first, a failed creation leaves the slot null, which
  // sgDelete skips.
  return makeObject(via, family, cls, wzstlen(cls), pool, 0, nullptr, slot);
}

int32_t sgBuild(qov::HostObject* self);

int32_t sgNew(qov::HostObject* handle, void* mctx, int32_t, int32_t argc, pblk* argv) {
  // The parent class constructs first and returns the object in argv[0]; sgBuild needs that
  // object, with its pool and the text pool of its base part, so the two steps cannot be swapped.
  const qov::ClassNode* parent = static_cast<qov::MethodCtx*>(mctx)->parent;
  argv[0] = qov::pbObject(0, nullptr);
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  if (rc < 0) return rc;
  auto* self = static_cast<qov::HostObject*>(argv[0].value.p);
  traceLine(self, static_cast<qov::MethodCtx*>(mctx), qov::M_NEW, "Entered.");
  rc = sgBuild(self);
  traceLine(self, static_cast<qov::MethodCtx*>(mctx), qov::M_NEW, "Exited.");
  return rc;
}

// Fills the working state of a freshly constructed object and stops at the first failure, leaving
// the later fields untouched.
int32_t sgBuild(qov::HostObject* self) {
  int32_t rc = 0;
  StatGraphData* sg = statGraphOf(self);
  CompileCtx& c = sg->ctx;
  qov::FuncDesc* grammar = nullptr;
  // The grammar function is not called here; its address is wrapped in a descriptor and kept in
  // the base part. The status of a failed wrapping is replaced by one fixed status.
  if (vir2g(reinterpret_cast<void*>(&stgstgr), &grammar, nullptr, v_global_pidb_anchor) < 0) return qov::st(0x8000801f);
  sg->base.grammar_handle = grammar;
  pblk view = qov::pbString(-620, "StatGraphView", 13);
  if (int32_t r = qov::setAttributes(self, 1, &view); r < 0) return r;
  qov::MemoryPool* pool = self->pool;
  // Each row ties a class to the context slot that receives the object. A collection added here
  // also needs an entry in the owned list of sgDelete, or it will not be released there.
  struct {
    const char* family;
    const char* cls;
    qov::HostObject** slot;
  } const made[] = {
      {"collection", "AssociativeArray", &c.var_infos}, {"collection", "List", &c.func_infos},
      {"collection", "List", &c.expr_infos},            {"collection", "Stack", &c.parent_stack},
      {"collection", "AssociativeArray", &c.band_names}, {"Collection", "AssociativeArray", &c.band_refs},
      {"collection", "AssociativeArray", &c.data_terms}, {"collection", "AssociativeArray", &c.dyn_vars},
      {"collection", "AssociativeArray", &c.expr_names}, {"collection", "List", &c.tokens},
  };
  for (const auto& m : made) {
    if (int32_t r = makeCollection(self, m.family, m.cls, pool, m.slot); r < 0) return r;
    // These two maps are also set as internal attributes, under negative keys, as soon as they
    // exist. The slot address identifies the row, so reordering the table does no harm.
    if (m.slot == &c.data_terms) {
      pblk a = qov::pbObject(-3398, c.data_terms);
      if (int32_t r = qov::setAttributes(self, 1, &a); r < 0) return r;
    }
    if (m.slot == &c.dyn_vars) {
      pblk a = qov::pbObject(-3664, c.dyn_vars);
      if (int32_t r = qov::setAttributes(self, 1, &a); r < 0) return r;
    }
  }
  // The iterator comes from the token list and therefore has to follow the loop above. sgPersist
  // uses it again for the function and expression lists.
  pblk it = qov::pbObject(0, nullptr);
  if (int32_t r = wobmth(c.tokens, nullptr, qov::M_GETITERATOR, 1, &it); r < 0) return r;
  c.token_iter = static_cast<qov::HostObject*>(it.value.p);
  c.current = nullptr;
  c.item_len = 0;
  // Until a block pushes another parent, new children go directly to the template itself.
  c.parent = self;
  c.pool = pool;
  // Both separators are stored once in the text pool, so later code can use the kept keys instead
  // of storing the same text again.
  if (int32_t r = yrdstxt(sg->base.text_pool, "=", 1, &c.eq_text); r < 0) return r;
  if (int32_t r = yrdstxt(sg->base.text_pool, ";", 1, &c.semi_text); r < 0) return r;
  pblk flag = qov::pbInt16(-4199, 1);
  if (int32_t r = qov::setAttributes(self, 1, &flag); r < 0) return r;
  xowinit(0);
  return rc;
}

// The collections and iterator the constructor made, released after the parent's destructor.
int32_t sgDelete(qov::HostObject* self, void* mctx, int32_t, int32_t argc, pblk* argv) {
  const qov::ClassNode* parent = static_cast<qov::MethodCtx*>(mctx)->parent;
  CompileCtx& c = statGraphOf(self)->ctx;
  // The pointers are copied out before the parent's destructor runs, because the context lies
  // inside the object's own instance data and must not be read afterwards. The root layout and the
  // symbol table are not in this list, so they are not deleted here.
  qov::HostObject* owned[] = {c.var_infos, c.func_infos, c.expr_infos, c.parent_stack, c.band_names,
                              c.band_refs, c.data_terms, c.dyn_vars,  c.expr_names,  c.tokens,
                              c.token_iter};
  if (parent->destruct) qov::callEntry(parent->destruct, parent->destruct_ctx, self, qov::kOpDestruct, argc, argv);
  for (qov::HostObject* o : owned)
    if (o) wobmth(o, nullptr, qov::M_DELETE, 0, nullptr);
  return 0;
}

// Asks the root layout for its two design options and turns their texts into whole pixels. A
// result of -1 means no usable size: there is no root, the option is not set, or its text was
// rejected.
int32_t sgDesignSize(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  int32_t size[2] = {-1, -1};  // width, height
  if (c.root) {
    uint8_t bits[26];
    // The first argument is handed through from the caller, with a null array in its place when
    // there is none. The last two entries name the options wanted and receive their values.
    pblk ask[4] = {argc > 0 ? argv[0] : qov::pbPtr(0, qov::PBT_ARRAY, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, bits),
                   qov::pbSkey(qov::A_DESIGNHEIGHT, nullptr), qov::pbSkey(qov::A_DESIGNWIDTH, nullptr)};
    int32_t rc = wobmth(c.root, nullptr, qov::M_GETATTRVALUES, 4, ask);
    if (rc < 0) {
      xprrlog(0, rc);
      return rc;
    }
    // Height was asked for before width, so the pointers are swapped here to line up with size,
    // where index 0 is the width.
    const pblk* dims[2] = {&ask[3], &ask[2]};
    for (int i = 0; i < 2; ++i) {
      const pblk& v = *dims[i];
      if (v.status == qov::PBS_NOTSET || !v.value.skey) continue;
      const char* t = nullptr;
      int32_t len = 0;
      if (rc = yrdgstr(statGraphOf(self)->base.text_pool, v.value.skey, &t, &len); rc < 0) {
        xprrlog(0, rc);
        return rc;
      }
      // Compared without changing the text: store texts are shared.
      double pixels = -1;
      // Either default name is accepted for either dimension: DEFAULTDESIGNHEIGHT gives 480 even
      // when it is the value of the width option.
      if (wzsteqn(t, len, "DEFAULTDESIGNHEIGHT", 19)) {
        size[i] = 480;
      } else if (wzsteqn(t, len, "DEFAULTDESIGNWIDTH", 18)) {
        size[i] = 640;
      } else if (resolveLength(t, len, 0, i == 0 ? 640 : 480, &pixels, 96.0) == 0 && pixels >= 0) {
        // The fraction is cut off, not rounded, so 333.9 becomes 333.
        size[i] = static_cast<int32_t>(pixels);
      } else {
        // A text that cannot be resolved is logged with the option's name and does not fail the
        // call; the other dimension is still worked out.
        const char* option = i == 0 ? "DESIGNWIDTH" : "DESIGNHEIGHT";
        stgLog(794, wzstlen(option), option, len, t);
        size[i] = -1;
      }
    }
  }
  // Each result is written only if the caller supplied a slot for it, width in the second argument
  // and height in the third.
  if (argc > 1) argv[1] = qov::pbInt32(qov::A_DESIGNWIDTH, size[0]);
  if (argc > 2) argv[2] = qov::pbInt32(qov::A_DESIGNHEIGHT, size[1]);
  return 0;
}

// Each argument names one collection by its key and is replaced by a separate copy of it, filled
// record by record through foreach. Arguments are handled in order, so when a later one fails the
// earlier ones already hold their copies.
int32_t sgUnresolved(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  for (int32_t i = 0; i < argc; ++i) {
    pblk& slot = argv[i];
    qov::HostObject* src = nullptr;
    void* copier = nullptr;
    const char* cls = "List";
    if (slot.key == 3674) {
      src = c.var_infos;
      copier = reinterpret_cast<void*>(&stgDCpyVarInfo);
      cls = "AssociativeArray";
    } else if (slot.key == 2831) {
      src = c.expr_infos;
      copier = reinterpret_cast<void*>(&stgDCpyExprInfo);
    } else if (slot.key == 3675) {
      src = c.func_infos;
      copier = reinterpret_cast<void*>(&stgDCpyFuncInfo);
    }
    // Reached for a key other than the three above, and also when the collection itself was never
    // made.
    if (!src) {
      wrmksub(2, "stggrph", 7, "319", 3);
      return qov::kInternal;
    }
    int32_t count = 0;
    if (int32_t rc = itemCount(src, &count); rc < 0) return rc;
    int16_t key = slot.key;
    // An empty collection is answered with a null object, not with an empty copy, so callers have
    // to test for null.
    if (count <= 0) {
      slot = qov::pbObject(key, nullptr);
      continue;
    }
    qov::FuncDesc* fn = nullptr;
    if (int32_t rc = vir2g(copier, &fn, nullptr, v_global_pidb_anchor); rc < 0) return rc;
    qov::HostObject* dest = nullptr;
    // The pool is null, so makeObject leaves it out of the call and the copy is not tied to this
    // object's pool.
    if (int32_t rc = makeObject(self, "collection", cls, wzstlen(cls), nullptr, 0, nullptr, &dest); rc < 0) return rc;
    // The two user arguments share one key and are told apart by position: this object first, the
    // destination second.
    pblk args[3] = {qov::pbPtr(qov::A_FUNCTION, qov::PBT_FUNCTION, fn), qov::pbObject(qov::A_USERARG, self),
                    qov::pbObject(qov::A_USERARG, dest)};
    // The slot gets the copy before it is filled, so if the walk fails the caller still holds the
    // partly filled object.
    slot = qov::pbObject(key, dest);
    if (int32_t rc = wobmth(src, nullptr, qov::M_FOREACH, 3, args); rc < 0) return rc;
  }
  return 0;
}

}  // namespace

// Counts the three kinds of records and stores the counts as attributes in a single call, which
// happens only when all three counts could be read. The arguments after self are ignored, so
// persistChecks can call it directly.
int32_t sgExprStats(qov::HostObject* self, void*, int32_t, int32_t, pblk*) {
  CompileCtx& c = statGraphOf(self)->ctx;
  int32_t n[3] = {};
  int32_t rc = itemCount(c.var_infos, &n[0]);
  if (rc >= 0) rc = itemCount(c.func_infos, &n[1]);
  if (rc >= 0) rc = itemCount(c.expr_infos, &n[2]);
  if (rc >= 0) {
    pblk a[3] = {qov::pbInt32(3736, n[0]), qov::pbInt32(3735, n[1]), qov::pbInt32(3734, n[2])};
    rc = qov::setAttributes(self, 3, a);
  }
  if (rc < 0) xprrlog(0, rc);
  return rc;
}


// The checks before anything is written: unless another renderer takes the template as it
// is, it needs its root layout and every block closed.
int32_t persistChecks(qov::HostObject* self, bool* other_renderer) {
  CompileCtx& c = statGraphOf(self)->ctx;
  uint8_t bits[26];
  pblk args[3] = {qov::pbPtr(0, qov::PBT_ARRAY, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, bits),
                  qov::pbSkey(qov::A_RENDERER, nullptr)};
  // The renderer is requested through the template's own method, and a value that is not set is
  // treated like a null one.
  if (int32_t rc = wobmth(self, nullptr, qov::M_GETATTRVALUES, 3, args); rc < 0) return rc;
  qov::Skey renderer = args[2].status == qov::PBS_NOTSET ? nullptr : args[2].value.skey;
  // The match is exact in length and case, so "velassr" counts as another renderer, while no
  // renderer at all counts as this one.
  bool other = renderer && !(renderer->length == 7 && std::memcmp(renderer->text, "VelaSSR", 7) == 0);
  *other_renderer = other;
  // Another renderer skips all the checks below, and the record counts are not refreshed either.
  if (other) return 0;
  if (!c.root) return kNoRoot;
  // Every block still open has left a parent on the stack, so only a count of zero passes. With
  // two blocks open the count is 2 and the result is kBlockOpen.
  int32_t open = 0;
  if (int32_t rc = itemCount(c.parent_stack, &open); rc < 0) return rc;
  if (open != 0) return kBlockOpen;
  return sgExprStats(self, nullptr, M_EXPRSTATS, 0, nullptr);
}


namespace {

int32_t sgSetSymbolTable(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  // Calling it without an argument clears the table. Only the pointer is kept, and sgDelete does
  // not release it.
  statGraphOf(self)->ctx.symtab = argc > 0 ? static_cast<qov::HostObject*>(argv[0].value.p) : nullptr;
  return 0;
}

int32_t sgScriptOut(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  // A template without a root has nothing to write and counts as a success here, unlike in
  // persistChecks.
  if (!c.root) return 0;
  // The root layout logs its own failures and its children's, with their unit and line.
  return wobmth(c.root, nullptr, M_SCRIPTOUT, argc, argv);
}

constexpr qov::MethodDecl kMethods[] = {
    methodDecl(3),    methodDecl(263, true), methodDecl(4),    methodDecl(183),  methodDecl(184),
    methodDecl(1810), methodDecl(262),       methodDecl(4234), methodDecl(4214), methodDecl(4218),
    methodDecl(4219), methodDecl(4841),      methodDecl(3673), methodDecl(4200), methodDecl(4201),
};
// Offsets are counted from the start of the instance data, where the context begins at 248. The
// field current lies 24 bytes into the context, which gives 272, the offset asserted in
// statgraph.h.
constexpr qov::AttrDecl kAttrs[] = {
    slotAttr(4220, 248 + offsetof(CompileCtx, current), qov::PBT_OBJECT),
    ownedTextAttr(4235, 248 + offsetof(CompileCtx, text_4235)),
    ownedTextAttr(4236, 248 + offsetof(CompileCtx, text_4236)),
    slotAttr(4244, 248 + offsetof(CompileCtx, obj_4244), qov::PBT_OBJECT),
    slotAttr(5899, 248 + offsetof(CompileCtx, var_infos), qov::PBT_OBJECT),
};
// The two owned texts appear here as well as in kAttrs; the key and offset of each pair have to
// agree in both tables.
constexpr qov::OwnedDecl kOwned[] = {{4235, 248 + offsetof(CompileCtx, text_4235)},
                                     {4236, 248 + offsetof(CompileCtx, text_4236)}};
constexpr MethodBind kBinds[] = {
    {3, &sgNew},           {4, &sgDelete},         {183, &sgPersist},     {184, &sgRestore},
    {4841, &sgDesignSize}, {3673, &sgUnresolved},  {4200, &sgExprStats},  {4201, &sgSetSymbolTable},
    {3365, &sgScriptOut},
};
// These six methods are declared in kMethods but bound through stggrpg, apart from the handlers in
// kBinds.
constexpr MethodBind kGrammarBinds[] = {
    {1810, &sgSource},     {262, &sgSemantics},    {4234, &sgNewChild},
    {4214, &sgNewLayout},  {4218, &sgPushParent},  {4219, &sgPopParent},
};
static_assert(std::size(kMethods) == 15 && std::size(kAttrs) == 5 && std::size(kBinds) == 9);

}  // namespace

}  // namespace xob

// The 560 is the size that statgraph.h asserts for StatGraphData, so a field added to the context
// has to change both.
int32_t stggrph(qov::ClassRequest** request) {
  return xob::handleClassRequest(request, {"TEMPLATE", "STATGRAPH", "TEMPLATE.TEMPLATE", xob::kMethods, 14,
                                           xob::kAttrs, 560, 2049, true, xob::kBinds, xob::kOwned});
}

int32_t stggrpg(qov::ClassRequest** request) { return xob::bindMethods(*request, xob::kGrammarBinds); }
