// handleClassRequest: the one implementation of the class-handler pattern. It defines the class
// from a ClassSpec on the first request and binds the methods it lists on every request.
#include "xob/core/classdef.h"

#include "frame/frame.h"
#include "frame/text.h"
#include "host/services.h"

namespace xob {

// Defines a class once and attaches its methods. A request with no existing definition fills a
// ClassDef from the spec and hands it to xobmkcl; a failure there returns before any method is
// bound. Control then passes to bindMethods, which turns each function into a handle and attaches
// it by number, stopping at the first negative status.
int32_t handleClassRequest(qov::ClassRequest** request, const ClassSpec& spec) {
  qov::ClassRequest* r = *request;
  if (!r->existing) {
    static const char* const kModules[] = {"GRAFTPL "};
    // The definition points at this local array, so it must stay in scope until xobmkcl returns.
    const char* parents[] = {spec.parent};
    qov::ClassDef d{};
    d.request = r;
    d.methods = spec.methods.data();
    d.attrs = spec.attrs.data();
    d.modules = kModules;
    d.parents = parents;
    d.family = spec.family;
    d.class_name = spec.name;
    d.class_len = wzstlen(spec.name);
    d.family_len = wzstlen(spec.family);
    d.module_count = 1;
    d.parent_count = 1;
    d.own_constructor = d.own_constructor2 = spec.own_constructor ? 1 : 0;
    d.method_count = static_cast<int32_t>(spec.methods.size());
    d.implemented = spec.implemented;
    d.attr_count = d.attr_count2 = static_cast<int32_t>(spec.attrs.size());
    d.instance_size = spec.instance_size;
    d.class_flags = spec.class_flags;
    d.f701 = 701;
    d.f64 = 64;
    d.owned_count = static_cast<int64_t>(spec.owned.size());
    d.owned = spec.owned.empty() ? nullptr : spec.owned.data();
    if (int32_t rc = xobmkcl(r, &d); rc < 0) return rc;
  }
  return bindMethods(r, spec.binds);
}

int32_t bindMethods(qov::ClassRequest* r, std::span<const MethodBind> binds) {
  void* control = wobggcb();
  if (r->flag == 0) r->flag = 1;
  // The context is settled before the loop because virv2g receives it for each handle; one already
  // present is kept.
  if (!r->memory_context) r->memory_context = qov::currentEnv();
  for (const MethodBind& b : binds) {
    qov::FuncDesc* handle = nullptr;
    if (int32_t rc = virv2g(reinterpret_cast<void*>(b.fn), &handle, 1, r->memory_context, v_global_pidb_anchor);
        rc < 0)
      return rc;
    // Number 3 alone passes 0 here, so giving the constructor another number would bind it as an
    // ordinary method.
    if (int32_t rc = xobasse(r, b.number, handle, b.number == 3 ? 0 : 1, control); rc < 0) return rc;
  }
  return 0;
}

}  // namespace xob
