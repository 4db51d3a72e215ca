// Fixture class handlers, written as the module's class handlers are (the class-handler
// pattern through the service stubs), and the object-core sources of graftpl.
#include "tests/objects/module_fixture.h"

#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/services.h"
#include "xob/core/classdef.cpp"
#include "xob/core/route.cpp"
#include "xob/core/values.cpp"
#include "xob/core/yrd.cpp"

namespace fixture {
// Instance data lies inside the object, at the offset its class node gives, so the object must
// already have its node.
FixData* dataOf(qov::HostObject* o) {
  return reinterpret_cast<FixData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

namespace {

using qov::pblk;

// A constructor: the parent's constructor entry allocates, then this class sets its part.
template <bool Child>
int32_t construct(qov::HostObject* handle, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // The context names the parent of the class being constructed. Calling through it makes the
  // chain run upward, so for FixChild the FixBase constructor runs to its end before the child's
  // own part starts.
  const qov::ClassNode* parent = static_cast<qov::MethodCtx*>(ctx)->parent;
  // The parent's constructor leaves the new object in this argument; it is read back below only
  // after a status that is not negative.
  argv[0] = qov::pbObject(0, nullptr);
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  // After a failure there may be no object, so nothing is marked or counted.
  if (rc < 0) return rc;
  FixData* d = dataOf(static_cast<qov::HostObject*>(argv[0].value.p));
  Calls& c = calls();
  size_t n = std::strlen(c.order);
  // Written after the parent has returned, so creating a FixChild gives "BC". The test on n keeps
  // the last byte as terminator: the four-byte array holds at most three letters.
  if (n + 1 < sizeof c.order) c.order[n] = Child ? 'C' : 'B';
  if (Child) {
    d->child_mark = 2;
    ++c.child_new;
  } else {
    d->base_mark = 1;
    ++c.base_new;
  }
  return rc;
}

// Keeps the context pointer as received, so a test can see which class's context the method ran
// with.
int32_t who(qov::HostObject*, void* ctx, int32_t, int32_t, pblk*) {
  ++calls().who;
  calls().who_ctx = static_cast<qov::MethodCtx*>(ctx);
  return 0;
}
// The results 1 and 2 tell whether the base method or the child's override was called.
int32_t nameBase(qov::HostObject*, void*, int32_t, int32_t, pblk*) { return 1; }
int32_t nameChild(qov::HostObject*, void*, int32_t, int32_t, pblk*) { return 2; }

// The declarations marked true, 263 here and 10 in the child, have no entry in the bind tables.
// The number that follows the method table in each class spec counts only the others: 3 of 4 here,
// 2 of 3 in the child.
constexpr qov::MethodDecl kBaseMethods[] = {xob::methodDecl(3), xob::methodDecl(263, true), xob::methodDecl(10),
                                           xob::methodDecl(11)};
constexpr qov::AttrDecl kBaseAttrs[] = {xob::boolAttr(1026, 79)};
constexpr xob::MethodBind kBaseBinds[] = {{3, &construct<false>}, {10, &who}, {11, &nameBase}};
constexpr qov::MethodDecl kChildMethods[] = {xob::methodDecl(3), xob::methodDecl(10, true), xob::methodDecl(11)};
constexpr xob::MethodBind kChildBinds[] = {{3, &construct<true>}, {11, &nameChild}};
constexpr qov::AttrDecl kBadBits[] = {xob::boolAttr(1026, 300)};
// A boolean with the ancestor-storage marker that no ancestor declares.
constexpr qov::AttrDecl kMarkedBool[] = {[] {
  // Built in a lambda so that storage can be changed after boolAttr while the table remains a
  // compile-time constant.
  qov::AttrDecl a = xob::boolAttr(4020, 120);
  a.storage = -1;
  return a;
}()};

// Counts the request before it is handled, so refused classes are counted too.
int32_t handle(qov::ClassRequest** rq, const xob::ClassSpec& spec) {
  ++calls().handler_requests;
  return xob::handleClassRequest(rq, spec);
}

int32_t fixBase(qov::ClassRequest** rq) {
  return handle(rq, {"TEMPLATE", "FIXBASE", "TEMPLATE.TEMPLATE", kBaseMethods, 3, kBaseAttrs, 256, 1, true, kBaseBinds});
}
int32_t fixChild(qov::ClassRequest** rq) {
  return handle(rq, {"TEMPLATE", "FIXCHILD", "TEMPLATE.FIXBASE", kChildMethods, 2, {}, 264, 1, true, kChildBinds});
}
int32_t fixOrphan(qov::ClassRequest** rq) {
  return handle(rq, {"TEMPLATE", "FIXORPHAN", "NOSUCH.CLASS", {}, 0, {}, 256, 1, false, {}});
}
int32_t fixBadBits(qov::ClassRequest** rq) {
  return handle(rq, {"TEMPLATE", "FIXBADBITS", "TEMPLATE.TEMPLATE", {}, 0, kBadBits, 256, 1, false, {}});
}
// Declares 248 bytes under its 256-byte parent; its constructor writes the parent's field at 252.
int32_t fixSmall(qov::ClassRequest** rq) {
  // Shares the child's methods and binds, so construct<true> also runs for this class.
  return handle(rq, {"TEMPLATE", "FIXSMALL", "TEMPLATE.FIXBASE", kChildMethods, 2, kMarkedBool, 248, 1, true,
                     kChildBinds});
}
int32_t fixSelf(qov::ClassRequest** rq) {
  return handle(rq, {"TEMPLATE", "FIXSELF", "TEMPLATE.FIXSELF", {}, 0, {}, 256, 1, false, {}});
}

constexpr xob::TemplateRoute kRoutes[] = {
    {"FixBase", &fixBase, nullptr},     {"FixChild", &fixChild, nullptr}, {"FixOrphan", &fixOrphan, nullptr},
    {"FixBadBits", &fixBadBits, nullptr}, {"FixSelf", &fixSelf, nullptr}, {"FixSmall", &fixSmall, nullptr},
};
// With no views and no other handlers, only the names in kRoutes lead to a handler.
constexpr xob::RouteTables kTables = {kRoutes, {}, nullptr, nullptr, nullptr};

}  // namespace

Calls& calls() {
  // One instance for the whole program, made at first use. It outlives the single test, which is
  // why SetUp assigns a fresh value to it.
  static Calls c;
  return c;
}

int32_t entry(int64_t flag, qov::ClassRequest** request, ...) {
  return xob::routeClassRequest(kTables, flag, request);
}

int32_t bindNullHandle(qov::ClassRequest* request) { return xobasse(request, 12, nullptr, 1, wobggcb()); }

}  // namespace fixture
