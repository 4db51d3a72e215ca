// The compiler's information records outside the StatGraph: the copies the host asks for
// (getUnresolvedTerms calls these through forEach with the StatGraph and the destination
// collection as user arguments), and the records' writers and readers of the stored form.
#include <cstring>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "host/expr.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/statgraph.h"

using qov::pblk;

namespace {

// The two user arguments: the StatGraph object and the destination collection.
bool userArgs(const pblk* args, qov::HostObject** sg, qov::HostObject** dest) {
  if (!args || args->type != qov::PBT_PBLKLIST || args->value.n.count < 2 || !args->tail.list) return false;
  *sg = static_cast<qov::HostObject*>(args->tail.list[0].value.p);
  *dest = static_cast<qov::HostObject*>(args->tail.list[1].value.p);
  return *sg && *dest;
}

}  // namespace

extern "C" {

int32_t stgDCpyVarInfo(pblk* key, pblk* value, pblk* args) {
  qov::HostObject *sg = nullptr, *dest = nullptr;
  if (!userArgs(args, &sg, &dest) || !value || !value->value.p) return qov::kInternal;
  auto* copy = static_cast<qov::VarInfo*>(vmalcp_handler(sg->pool, sizeof(qov::VarInfo), 8194));
  if (!copy) return qov::kNoMemory;
  *copy = *static_cast<const qov::VarInfo*>(value->value.p);
  return xob::putEntry(dest, qov::pbSkey(0, key->value.skey), qov::pbPtr(0, qov::PBT_RECORD, copy));
}

// The copy shares the skeys of its source.
int32_t stgDCpyFuncInfo(pblk* item, pblk* args) {
  qov::HostObject *sg = nullptr, *dest = nullptr;
  if (!userArgs(args, &sg, &dest) || !item || !item->value.p) return qov::kInternal;
  const auto* src = static_cast<const qov::FuncInfo*>(item->value.p);
  auto* copy = static_cast<qov::FuncInfo*>(vmalcp_handler(sg->pool, sizeof(qov::FuncInfo), 8194));
  if (!copy) return qov::kNoMemory;
  *copy = *src;
  copy->args = nullptr;
  if (src->argc > 0) {
    uint64_t bytes = sizeof(qov::FuncArg) * static_cast<uint64_t>(src->argc);
    copy->args = static_cast<qov::FuncArg*>(vmalcp_handler(sg->pool, bytes, 8194));
    if (!copy->args) {
      vmfree_handler(sg->pool, copy, sizeof *copy, 0);
      return qov::kNoMemory;
    }
    std::memcpy(copy->args, src->args, bytes);
  }
  return xob::addItem(dest, qov::pbPtr(0, qov::PBT_RECORD, copy));
}

// The copy and its tree live in a pool of their own under the StatGraph's owner pool.
int32_t stgDCpyExprInfo(pblk* item, pblk* args) {
  qov::HostObject *sg = nullptr, *dest = nullptr;
  if (!userArgs(args, &sg, &dest) || !item || !item->value.p) return qov::kInternal;
  const auto* src = static_cast<const qov::ExprInfo*>(item->value.p);
  qov::MemoryPool* pool = nullptr;
  qov::TaskRecord* task = qov::gcb()->current_task;
  if (int32_t rc = xytrcrt(sg->pool, task, "__exprInfo__", 12, 1024, &pool); rc < 0) return rc;
  auto* copy = static_cast<qov::ExprInfo*>(vmalcp_handler(pool, sizeof(qov::ExprInfo), 8194));
  if (!copy) return qov::kNoMemory;
  *copy = *src;
  copy->pool = pool;
  copy->tree = src->tree ? xowrcpyt(pool, src->tree) : nullptr;
  if (src->tree && !copy->tree) return qov::kNoMemory;
  return xob::addItem(dest, qov::pbPtr(0, qov::PBT_RECORD, copy));
}

}  // extern "C"
