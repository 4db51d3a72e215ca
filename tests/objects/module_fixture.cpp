// Fixture class handlers, written as a module's class handlers are (ClassDef, xobmkcl,
// virv2g, xobasse through the service stubs), and the object-core sources of graftpl.
#include "tests/objects/module_fixture.h"

#include "frame/frame.h"
#include "frame/method.h"
#include "host/services.h"
#include "xob/core/route.cpp"
#include "xob/core/values.cpp"
#include "xob/core/yrd.cpp"

namespace fixture {
namespace {

using qov::pblk;

FixData* dataOf(qov::HostObject* o) {
  return reinterpret_cast<FixData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

// A constructor: the parent's constructor entry allocates, then this class sets its part.
template <bool Child>
int32_t construct(qov::HostObject* handle, void* ctx, int32_t, int32_t argc, pblk* argv) {
  const qov::ClassNode* parent = static_cast<qov::MethodCtx*>(ctx)->parent;
  argv[0] = qov::pbObject(0, nullptr);
  int32_t rc = qov::callEntry(parent->construct, parent->construct_ctx, handle, qov::kOpConstruct, argc, argv);
  if (rc < 0) return rc;
  FixData* d = dataOf(static_cast<qov::HostObject*>(argv[0].value.p));
  Calls& c = calls();
  if (Child) {
    d->child_mark = 2;
    c.order[c.child_new++ + c.base_new - 1] = 'C';
  } else {
    d->base_mark = 1;
    c.order[c.base_new++ + c.child_new] = 'B';
  }
  return rc;
}

int32_t who(qov::HostObject*, void* ctx, int32_t, int32_t, pblk*) {
  ++calls().who;
  calls().who_ctx = static_cast<qov::MethodCtx*>(ctx);
  return 0;
}
int32_t nameBase(qov::HostObject*, void*, int32_t, int32_t, pblk*) { return 1; }
int32_t nameChild(qov::HostObject*, void*, int32_t, int32_t, pblk*) { return 2; }

qov::MethodDecl decl(int32_t number, bool inherited = false) {
  qov::MethodDecl m{};
  m.number = number;
  m.m1a = -1;
  m.m1b = -1;
  m.inherited = inherited ? number : 0;
  return m;
}

struct Bind {
  int32_t number;
  qov::MethodFn fn;
};

// The class-handler pattern: define once, then on every request set flag and memory
// context and bind each method; the first negative status is returned.
int32_t handle(qov::ClassRequest** rq, const char* name, const char* parent, const qov::MethodDecl* methods,
               int32_t nmethods, const qov::AttrDecl* attrs, int32_t nattrs, int32_t size,
               const Bind* binds, int32_t nbinds) {
  ++calls().handler_requests;
  qov::ClassRequest* r = *rq;
  if (!r->existing) {
    static const char* const kModules[] = {"GRAFTPL "};
    const char* parents[] = {parent};
    qov::ClassDef d{};
    d.request = r;
    d.methods = methods;
    d.attrs = attrs;
    d.modules = kModules;
    d.parents = parents;
    d.family = "TEMPLATE";
    d.class_name = name;
    d.class_len = wzstlen(name);
    d.family_len = 8;
    d.module_count = 1;
    d.parent_count = 1;
    d.own_constructor = d.own_constructor2 = 1;
    d.method_count = d.implemented = nmethods;
    d.attr_count = d.attr_count2 = nattrs;
    d.instance_size = size;
    d.class_flags = 1;
    d.f701 = 701;
    d.f64 = 64;
    if (int32_t rc = xobmkcl(r, &d); rc < 0) return rc;
  }
  void* cb = wobggcb();
  if (r->flag == 0) r->flag = 1;
  if (!r->memory_context) r->memory_context = qov::currentEnv();
  for (int32_t i = 0; i < nbinds; ++i) {
    qov::FuncDesc* h = nullptr;
    if (int32_t rc = virv2g(reinterpret_cast<void*>(binds[i].fn), &h, 1, r->memory_context, v_global_pidb_anchor);
        rc < 0)
      return rc;
    if (int32_t rc = xobasse(r, binds[i].number, h, binds[i].number == 3 ? 0 : 1, cb); rc < 0) return rc;
  }
  return 0;
}

int32_t fixBase(qov::ClassRequest** rq) {
  static const qov::MethodDecl m[] = {decl(3), decl(263, true), decl(10), decl(11)};
  qov::AttrDecl a{};
  a.atom = 1026;
  a.storage = 152;
  a.flags = 0x200;
  a.m1 = -1;
  a.type = qov::PBT_BOOL;
  a.bit = 79;
  static const Bind b[] = {{3, &construct<false>}, {10, &who}, {11, &nameBase}};
  return handle(rq, "FIXBASE", "TEMPLATE.TEMPLATE", m, 4, &a, 1, 256, b, 3);
}

int32_t fixChild(qov::ClassRequest** rq) {
  static const qov::MethodDecl m[] = {decl(3), decl(10, true), decl(11)};
  static const Bind b[] = {{3, &construct<true>}, {11, &nameChild}};
  return handle(rq, "FIXCHILD", "TEMPLATE.FIXBASE", m, 3, nullptr, 0, 264, b, 2);
}

int32_t fixOrphan(qov::ClassRequest** rq) {
  return handle(rq, "FIXORPHAN", "NOSUCH.CLASS", nullptr, 0, nullptr, 0, 256, nullptr, 0);
}

int32_t fixBadBits(qov::ClassRequest** rq) {
  qov::AttrDecl a{};
  a.atom = 1026;
  a.storage = 152;
  a.type = qov::PBT_BOOL;
  a.bit = 300;
  return handle(rq, "FIXBADBITS", "TEMPLATE.TEMPLATE", nullptr, 0, &a, 1, 256, nullptr, 0);
}

int32_t fixSelf(qov::ClassRequest** rq) {
  return handle(rq, "FIXSELF", "TEMPLATE.FIXSELF", nullptr, 0, nullptr, 0, 256, nullptr, 0);
}

constexpr xob::TemplateRoute kRoutes[] = {
    {"FixBase", &fixBase, nullptr},     {"FixChild", &fixChild, nullptr}, {"FixOrphan", &fixOrphan, nullptr},
    {"FixBadBits", &fixBadBits, nullptr}, {"FixSelf", &fixSelf, nullptr},
};
constexpr xob::RouteTables kTables = {kRoutes, {}, nullptr, nullptr, nullptr};

}  // namespace

Calls& calls() {
  static Calls c;
  return c;
}

int32_t entry(int64_t flag, qov::ClassRequest** request, ...) {
  return xob::routeClassRequest(kTables, flag, request);
}

int32_t bindNullHandle(qov::ClassRequest* request) { return xobasse(request, 12, nullptr, 1, wobggcb()); }

}  // namespace fixture
