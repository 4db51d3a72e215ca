// StgCondBlock: an IF block of a template, with the statements of its THEN part and of its
// ELSE part in two lists. Its children are judged by the rules of the component around the
// block; at render time it writes no element of its own, only the children of one part.
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "xob/core/classdef.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"

namespace xob {

// Defined beside the component's scriptOut and declared here so that kBinds can bind it to method
// 3365.
int32_t condScriptOut(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);

namespace {

using qov::pblk;
using qov::HostObject;

// The block's data lies inside the object, at the offset its class node gives. The pointer is
// therefore good only while the object lives.
StgCondBlockData* blockOf(HostObject* o) {
  return reinterpret_cast<StgCondBlockData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}
const qov::MethodCtx* ctxOf(void* ctx) { return static_cast<const qov::MethodCtx*>(ctx); }

// Calls the destructor of the object's own class. There is no null test here, so the caller must
// have an object.
int32_t releaseObject(HostObject* o) {
  return qov::callEntry(o->node->destruct, o->node->destruct_ctx, o, qov::kOpDestruct, 0, nullptr);
}

int32_t logged(int32_t rc) {
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

int32_t blkNew(HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  // The parent's constructor creates the object; before it succeeds there is no instance data to
  // fill.
  int32_t rc = constructParent(handle, ctx, argc, argv, &o);
  if (rc < 0) return rc;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  StgCondBlockData* d = blockOf(o);
  if (rc = createCollection(o, "List", 4, &d->then_list); rc < 0) return logged(rc);
  if (rc = createCollection(o, "List", 4, &d->else_list); rc < 0) return logged(rc);
  d->current = d->then_list;
  // The lists are also set as attributes because condScriptOut fetches them by atom, while the
  // methods here use the data fields. Both must name the same two lists.
  pblk lists[2] = {qov::pbObject(static_cast<int16_t>(-A_THENLIST), d->then_list),
                   qov::pbObject(static_cast<int16_t>(-A_ELSELIST), d->else_list)};
  if (rc = qov::setAttributes(o, 2, lists); rc < 0) return logged(rc);
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

// Both lists are read before the parent's destructor ends the object, then released.
int32_t blkDelete(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  StgCondBlockData* d = blockOf(o);
  HostObject* lists[2] = {d->then_list, d->else_list};
  const qov::ClassNode* parent = ctxOf(ctx)->parent;
  qov::callEntry(parent->destruct, parent->destruct_ctx, o, qov::kOpDestruct, argc, argv);
  // A null entry is a list that was not created, for example when construction stopped early.
  for (HostObject* l : lists)
    if (l)
      if (int32_t rc = releaseObject(l); rc < 0) return logged(rc);
  return 0;
}

// Statements added from now on go to the ELSE list. Calling it twice changes nothing more, and
// blkRestore puts the target back to the THEN list.
int32_t blkUseElseBlock(HostObject* o, void*, int32_t, int32_t, pblk*) {
  blockOf(o)->current = blockOf(o)->else_list;
  return 0;
}

// Adds a child to the list that is current. The rules are checked first, so a refused child enters
// neither list.
int32_t blkAddChild(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !argv[0].value.p) return qov::kInternal;
  auto* child = static_cast<HostObject*>(argv[0].value.p);
  pblk enc = qov::pbObject(A_ENCLOSING, nullptr);
  if (int32_t rc = qov::getAttributes(o, 1, &enc); rc < 0) return rc;
  auto* enclosing = enc.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(enc.value.p);
  // A block outside any component has no rules to apply.
  if (enclosing) {
    pblk arg = qov::pbObject(0, child);
    if (int32_t rc = wobmth(enclosing, nullptr, M_CHECKRULES, 1, &arg); rc < 0) return rc;
  }
  int32_t len = 0;
  const char* name = classNameOf(child, &len);
  // A nested block takes over the enclosing component, so its later children are judged by the
  // same rules. For a plot in an IF within an IF within a layout, the layout decides, not either
  // block.
  if (enclosing && wzstcom(name, len, "STGCONDBLOCK", 12) == 0) {
    pblk v = qov::pbObject(static_cast<int16_t>(-A_ENCLOSING), enclosing);
    if (int32_t rc = qov::setAttributes(child, 1, &v); rc < 0) return rc;
  }
  pblk item = qov::pbObject(0, child);
  return wobmth(blockOf(o)->current, nullptr, qov::M_ADD, 1, &item);
}

// Writes the parent's part, the THEN tag, the THEN list, the ELSE list and the end mark. No tag
// stands between the lists, so blkRestore must read in exactly this order.
int32_t blkPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argc > 1 ? argv[1].value.p : nullptr;
  StgCondBlockData* d = blockOf(o);
  if (int32_t rc = xyswrit(s, "s", A_THENLIST); rc < 0) return rc;
  pblk slot = qov::pbObject(0, nullptr);
  if (int32_t rc = wobmth(d->then_list, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return logged(rc);
  auto* it = static_cast<HostObject*>(slot.value.p);
  int32_t rc = persistAnyList(it, s, store, d->then_list, &yrdstpb);
  if (rc >= 0) {
    // The iterator made for the THEN list is restarted on the ELSE list instead of making a second
    // one.
    pblk restart = qov::pbObject(0, d->else_list);
    rc = wobmth(it, nullptr, qov::M_RESTART, 1, &restart);
    if (rc < 0) xprrlog(0, rc);
    else rc = persistAnyList(it, s, store, d->else_list, &yrdstpb);
  }
  // Released before the result is tested, so a failed write does not leave the iterator behind.
  releaseObject(it);
  if (rc < 0) return rc;
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t blkRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return rc;
  auto* c = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  void* cx[3] = {};
  // Up to three further arguments are taken and absent ones stay null: with argc 3, cx[0] and
  // cx[1] are filled and cx[2] is null.
  for (int32_t i = 1; i < argc && i < 4; ++i) cx[i - 1] = argv[i].value.p;
  StgCondBlockData* d = blockOf(o);
  int16_t tag = 0, end = 0;
  if (int32_t rc = readInt16(c, &tag); rc < 0) return rc;
  if (tag != A_THENLIST) return logged(qov::kBadTag);
  // The items go into the lists blkNew created, THEN first as they were written, so the object
  // must be fully constructed before it is restored.
  for (HostObject* l : {d->then_list, d->else_list})
    if (int32_t rc = restoreAnyList(c, cx[0], o->pool, l, cx[1], cx[2], &yrdrspb); rc < 0) return rc;
  d->current = d->then_list;
  if (int32_t rc = readInt16(c, &end); rc < 0) return rc;
  // Anything but the end mark here means that reading and writing are out of step, so it is
  // reported as a bad tag.
  return end == qov::PERSIST_END ? 0 : logged(qov::kBadTag);
}

// Declared and bound methods differ: 263, 262 and 1810 are declared here but have no function in
// kBinds.
constexpr qov::MethodDecl kMethods[] = {
    methodDecl(3), methodDecl(263, true), methodDecl(262, true), methodDecl(1810, true), methodDecl(4),
    methodDecl(183), methodDecl(184), methodDecl(3537), methodDecl(3364),
};
constexpr MethodBind kBinds[] = {
    {3, &blkNew},     {4, &blkDelete},          {183, &blkPersist},
    {184, &blkRestore}, {3537, &blkUseElseBlock}, {3364, &blkAddChild},
    {3365, &condScriptOut},  // bound without a declaration
};

}  // namespace

int32_t stgcblk(qov::ClassRequest** request) {
  return handleClassRequest(request,
                            {"TEMPLATE", "STGCONDBLOCK", "TEMPLATE.STGCOMPONENT", kMethods, 6, {}, 296, 1, true, kBinds});
}

}  // namespace xob
