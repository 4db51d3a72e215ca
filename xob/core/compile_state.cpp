// Where the compiler stands while a template compiles: the current object and parent, the
// stack of enclosing blocks, the creation of layouts, children and option-block helper
// objects, and three small text and map utilities of the semantic actions.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/layout/layout.h"
#include "xob/core/statgraph.h"
#include "xob/core/stgtables.h"

using qov::pblk;

namespace xob {
namespace {

// Moves the compiler's position through the template tree as blocks are opened, filled and closed.
// The shared state is the CompileCtx of the graph object: current is the object being worked on,
// parent receives new children, and parent_stack saves the outer parents. A block's object is
// created first, then sgPushParent makes it the parent, and sgPopParent undoes that and checks the
// block's kind. findCreateHelperObj moves current to an option's helper without touching the
// stack.
constexpr int16_t kObjName = 4072, kTextBag = 4250;


int32_t addChildTo(qov::HostObject* parent, qov::HostObject* child) {
  pblk a = qov::pbObject(0, child);
  return wobmth(parent, nullptr, M_ADDCHILD, 1, &a);
}

// A null object, a failed read and an unset kind all give -1, so callers cannot tell them apart.
int32_t kindOf(qov::HostObject* o) {
  pblk k = qov::pbInt32(qov::A_KIND, -1);
  if (!o || qov::getAttributes(o, 1, &k) < 0 || k.status == qov::PBS_NOTSET) return -1;
  return k.value.i32;
}

// The nearest enclosing object that is not a conditional block: stack items from index 1
// (the most recent push) upward; the last item read when all are conditional blocks.
qov::HostObject* outerNonCond(CompileCtx* ctx, qov::HostObject* start) {
  int32_t count = 0;
  if (itemCount(ctx->parent_stack, &count) < 0) return start;
  // With an empty stack or a failed first read the answer is start itself, even though it may be a
  // conditional block.
  qov::HostObject* reached = start;
  for (int32_t i = 1; i <= count; ++i) {
    pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbObject(qov::A_ITEM, nullptr)};
    if (wobmth(ctx->parent_stack, nullptr, qov::M_GET, 2, get) < 0) break;
    reached = static_cast<qov::HostObject*>(get[1].value.p);
    if (!isClass(reached, "STGCONDBLOCK")) break;
  }
  return reached;
}

}  // namespace

// The old parent is saved before current replaces it. A failed push leaves parent as it was, so
// the context still matches the stack.
int32_t sgPushParent(qov::HostObject* self, void*, int32_t, int32_t, pblk*) {
  CompileCtx& c = statGraphOf(self)->ctx;
  pblk a = qov::pbObject(0, c.parent);
  int32_t rc = wobmth(c.parent_stack, nullptr, qov::M_PUSH, 1, &a);
  if (rc >= 0) c.parent = c.current;
  return rc;
}

// Closes a block. An empty stack keeps the current parent: the next statement must not be
// added to nothing.
int32_t sgPopParent(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  pblk out = qov::pbObject(0, nullptr);
  int32_t rc = wobmth(c.parent_stack, nullptr, qov::M_POP, 1, &out);
  auto* popped = rc >= 0 ? static_cast<qov::HostObject*>(out.value.p) : nullptr;
  // A failed pop, a null item and the empty-stack status all end here, before current or parent
  // has changed.
  if (!popped || qov::masked(rc) == qov::masked(qov::kStackEmpty)) return kNoOpenBlock;
  // The closed block becomes current before parent is overwritten; in the other order its pointer
  // would be lost.
  c.current = c.parent;
  c.parent = popped;
  if (argc < 2) return rc;
  int32_t kind = argv[0].value.i32;
  const char* name = kind >= 0 && kind < kLayoutKindCount ? StgLayoutNames[kind] : "";
  char text[48];
  int32_t len = wzstlen(name);
  // All kinds whose name starts with "Layo" count as 2, so one expected value closes any layout.
  // The text gets a blank after the first six letters: a name like LayoutGridded, 13 characters,
  // becomes "Layout Gridded" with length 7 + 7 = 14.
  int32_t counted = kind;
  if (len >= 4 && std::memcmp(name, "Layo", 4) == 0) {
    counted = 2;
    std::memcpy(text, "Layout ", 7);
    int32_t rest = len > 6 ? len - 6 : 0;
    std::memcpy(text + 7, name + 6, static_cast<size_t>(rest));
    len = 7 + rest;
  } else {
    std::memcpy(text, name, static_cast<size_t>(len));
  }
  if (counted == argv[1].value.i32) return rc;
  // The pop has already taken effect, so a mismatch is reported with the name of the open block
  // but the block stays closed.
  wrmksub(1, text, len);
  return kEndMismatch;
}

int32_t sgNewLayout(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  pblk init = qov::pbInt32(qov::A_KIND, argc > 0 ? argv[0].value.i32 : 0);
  qov::HostObject* layout = nullptr;
  if (int32_t rc = makeObject(self, "template", "StgLayout", 9, self->pool, 1, &init, &layout); rc < 0) return rc;
  // current moves before the layout is added, so it names the new layout even when addChildTo
  // fails.
  c.current = layout;
  // The graph object as parent means the outermost level: the layout becomes the root and is not
  // added as a child.
  if (c.parent == self) {
    c.root = layout;
    return 0;
  }
  return addChildTo(c.parent, layout);
}

int32_t sgNewChild(qov::HostObject* self, void*, int32_t, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  if (argc < 1 || argv[0].type != qov::PBT_STRING) return qov::kInternal;
  qov::HostObject* child = nullptr;
  char cls[64];
  // At most 63 characters are taken, which leaves the last byte of cls for the terminator.
  int32_t len = argv[0].value.n.count < 63 ? argv[0].value.n.count : 63;
  std::memcpy(cls, argv[0].tail.text, static_cast<size_t>(len));
  cls[len] = 0;
  // Argument 0 was the class name; the arguments after it become the new object's initial
  // attributes.
  if (int32_t rc = makeObject(self, "template", cls, len, self->pool, argc - 1, argv + 1, &child); rc < 0)
    return rc;
  c.current = child;
  return addChildTo(c.parent, child);
}

// A conditional block is looked through, so statements inside it see the kind of the layout around
// it. The result is -1 without a parent or a readable kind.
int32_t getParentLayoutType(CompileCtx* ctx) {
  if (!ctx->parent) return -1;
  qov::HostObject* o = ctx->parent;
  if (isClass(o, "STGCONDBLOCK")) o = outerNonCond(ctx, o);
  return kindOf(o);
}

// The search reads the parent stack and not the object's own links, so it finds the object's
// encloser only when the object is the current parent.
qov::HostObject* skipCondBlocks(CompileCtx* ctx, qov::HostObject* object) {
  if (!isClass(object, "STGCONDBLOCK")) return object;
  return outerNonCond(ctx, object);
}

// Argument 0 indexes the helper class table, and the option that the current object reports
// selects the name. A second argument makes this a pure lookup that receives the helper or null
// and leaves current alone. Without it, current moves to the helper found or newly made.
int32_t findCreateHelperObj(qov::HostObject* self, int32_t argc, pblk* argv) {
  CompileCtx& c = statGraphOf(self)->ctx;
  int32_t index = argc > 0 ? argv[0].value.i32 : -1;
  if (index < 0 || index >= static_cast<int32_t>(std::size(gStgHelperObjClsNames))) return qov::kInternal;
  const char* cls = gStgHelperObjClsNames[index];
  pblk opt = qov::pbInt32(0, 0);
  if (int32_t rc = wobmth(c.current, nullptr, M_CURRENTOPTION, 1, &opt); rc < 0) return rc;
  const OptionBag* bag = nullptr;
  for (const OptionBag& b : gStgAttrTagToNameMap)
    if (b.atom == opt.value.i32) {
      bag = &b;
      break;
    }
  if (!bag || !bag->name) {
    wrmksub(2, "stggrpg", 7, "3537", 4);
    return qov::kInternal;
  }
  int32_t blen = wzstlen(bag->name);
  // The order is the one findChild expects: class name, then a condition on an attribute, then the
  // result slot last.
  pblk find[3] = {qov::pbString(0, cls, wzstlen(cls)), qov::pbString(kObjName, bag->name, blen),
                  qov::pbObject(qov::A_ITEM, nullptr)};
  if (int32_t rc = wobmth(c.current, nullptr, M_FINDCHILD, 3, find); rc < 0) return rc;
  auto* found = static_cast<qov::HostObject*>(find[2].value.p);
  if (argc > 1) {
    argv[1] = qov::pbObject(0, found);
    return 0;
  }
  if (found) {
    c.current = found;
    return 0;
  }
  // The name is given at creation because the next lookup compares it together with the class.
  pblk init = qov::pbString(kObjName, bag->name, blen);
  qov::HostObject* helper = nullptr;
  if (int32_t rc = makeObject(self, "template", cls, wzstlen(cls), self->pool, 1, &init, &helper); rc < 0)
    return rc;
  // The helper goes under the object findChild searched, so the same option finds it again.
  qov::HostObject* owner = c.current;
  c.current = helper;
  if (bag->text) {
    pblk t = qov::pbInt16(kTextBag, bag->text);
    if (int32_t rc = qov::setAttributes(helper, 1, &t); rc < 0) return rc;
  }
  return addChildTo(owner, helper);
}

// Returns the new length, the old one when the text is empty, or -1 when allocation fails, with
// *buffer then untouched. Appending "cd" to "ab" with a comma gives 2 + 2 + 1 = 5 characters in a
// 6-byte request.
int32_t stgAppendItem(char** buffer, int32_t length, const char* text, int32_t text_length,
                      char separator, qov::MemoryPool* pool) {
  if (text_length < 1) return length;
  bool sep = separator != 0 && length > 0;
  int64_t size = static_cast<int64_t>(length) + text_length + (sep ? 1 : 0);
  auto* b = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(size) + 1, 8192));
  if (!b) return -1;
  if (length > 0 && *buffer) std::memcpy(b, *buffer, static_cast<size_t>(length));
  if (sep) b[length] = separator;
  std::memcpy(b + length + (sep ? 1 : 0), text, static_cast<size_t>(text_length));
  b[size] = 0;
  // Copied, the old block goes: kept, the blocks of a long list grow quadratically.
  if (*buffer) vmfree_handler(pool, *buffer, 0, 0);
  *buffer = b;
  return static_cast<int32_t>(size);
}

int32_t initAArray(qov::HostObject* object, qov::HostObject** slot, int32_t count,
                   const char* const* keys, const char* const* values) {
  // The slot is filled only after all entries are in, so a failed fill leaves it null and the next
  // call starts over.
  if (*slot) return 0;
  qov::HostObject* map = nullptr;
  if (int32_t rc = makeObject(object, "collection", "associativearray", 16, object->pool, 0, nullptr, &map); rc < 0)
    return rc;
  for (int32_t i = 0; i < count; ++i) {
    pblk kv[2] = {qov::pbString(qov::A_KEY, keys[i], wzstlen(keys[i])),
                  qov::pbString(qov::A_VALUE, values[i], wzstlen(values[i]))};
    if (int32_t rc = wobmth(map, nullptr, qov::M_ADD, 2, kv); rc < 0) return rc;
  }
  *slot = map;
  return 0;
}

int32_t varListToArgs(qov::HostObject* list, int32_t count, void* store, char* out, int32_t capacity,
                      int32_t* written) {
  *written = 0;
  // With count 0 nothing is stored in out, not even a terminator, so the caller must go by
  // *written.
  int32_t rc = 0;
  for (int32_t i = 1; i <= count; ++i) {
    pblk get[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbSkey(qov::A_ITEM, nullptr)};
    if (rc = wobmth(list, nullptr, qov::M_GET, 2, get); rc < 0) return rc;
    qov::Skey formatted = nullptr;
    if (rc = yrdsfmt(store, "%k,", 3, &formatted, get[1].value.skey); rc < 0) return rc;
    const char* t = nullptr;
    int32_t len = 0;
    if (int32_t r2 = yrdgstr(store, formatted, &t, &len); r2 < 0) return r2;
    // The length includes the comma that follows each item, the last one too. Equality is refused
    // to keep a byte for the terminator: with capacity 8 and 5 written, an item of 3 does not fit.
    if (*written + len >= capacity) {
      wrmksub(2, "varListToArgs", 13, "1", 1);
      return qov::kInternal;
    }
    std::memcpy(out + *written, t, static_cast<size_t>(len));
    *written += len;
    out[*written] = 0;
  }
  return rc;
}

}  // namespace xob
