/*
 * Unpacks the positional arguments of a scriptOut call into a ScriptCtx and supplies the calls
 * with which writers build output. A writer reads its arguments once through scriptCtxOf, creates
 * a bag, fills it with names and texts, and passes events to the sink. The context borrows its
 * pointers from the argument list and takes no ownership.
 */
#include "xob/core/script_args.h"

#include "frame/method.h"
#include "host/atoms.h"
#include "host/services.h"

namespace xob {

using qov::HostObject;
using qov::pblk;

int32_t scriptCtxOf(int32_t argc, pblk* argv, ScriptCtx* c) {
  if (argc < 10 || !argv) return qov::kInternal;
  c->sink = static_cast<HostObject*>(argv[0].value.p);
  c->varrecs = argv[1];
  c->varrecs.key = 0;
  c->nstores = argv[1].value.n.count;
  c->stores = static_cast<HostObject**>(argv[1].tail.p);
  // A missing array or negative count becomes zero stores, so loops over them need no null test.
  if (!c->stores || c->nstores < 0) c->nstores = 0;
  c->store = argv[2].value.p;
  c->symtab = static_cast<HostObject*>(argv[3].value.p);
  c->style = static_cast<HostObject*>(argv[4].value.p);
  c->dest = argv[5].value.i32;
  // The escape character may arrive as a 32-bit or a 16-bit integer, and the type tells which
  // member is valid.
  c->escape = argv[6].type == qov::PBT_INT32 ? static_cast<int16_t>(argv[6].value.i32) : argv[6].value.i16;
  c->dpi = argv[7].value.d;
  c->height = argv[8].value.i32;
  c->width = argv[9].value.i32;
  if (argc > 10 && argv[10].type == qov::PBT_OBJECT) c->bag = static_cast<HostObject*>(argv[10].value.p);
  return c->sink ? 0 : qov::kInternal;
}

int32_t sendEvent(HostObject* sink, std::initializer_list<pblk> values) {
  pblk ev[6];
  int32_t n = 0;
  // Values beyond the sixth are dropped without an error.
  for (const pblk& v : values)
    if (n < 6) ev[n++] = v;
  return wobmth(sink, nullptr, qov::M_SENDEVENT, n, ev);
}

int32_t addText(HostObject* bag, std::string_view name, std::string_view value) {
  pblk kv[2] = {qov::pbString(0, name.data(), static_cast<int32_t>(name.size())),
                qov::pbString(0, value.data(), static_cast<int32_t>(value.size()))};
  return wobmth(bag, nullptr, qov::M_ADD, 2, kv);
}

int32_t createBag(HostObject* o, HostObject** bag) {
  pblk a[3] = {qov::pbString(qov::A_FAMILY, "collection", 10), qov::pbString(qov::A_CLASSNAME, "AssociativeArray", 16),
               qov::pbObject(qov::A_NEWOBJ, nullptr)};
  int32_t rc = wobmth(o->node->info->factory, nullptr, qov::M_CREATEOBJECT, 3, a);
  *bag = static_cast<HostObject*>(a[2].value.p);
  // A successful call that yields no object is turned into a failure, so callers can rely on the
  // status.
  if (rc >= 0 && !*bag) rc = qov::kNoMemory;
  return rc;
}

}  // namespace xob
