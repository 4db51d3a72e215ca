// The export registry behind hiexprt and wideprt (service tables kept by registration code, so
// minihost reaches a module's slots), and sub-pools (wmrpc).
#include "minihost/exports.h"

#include <map>

#include "host/status.h"
#include "minihost/pools.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {
namespace {
std::map<int64_t, ExportedTable>& tables() {
  static std::map<int64_t, ExportedTable> t;
  return t;
}

// The entry last found: the scanner asks for the macro processor's slots at every reference.
// Entries of the map stay where they are until clearExports.
ExportedTable* g_last_found = nullptr;
}  // namespace

ExportedTable* exportedTable(int64_t code) {
  if (ExportedTable* t = g_last_found; t && t->code == code) return t->table ? t : nullptr;
  auto it = tables().find(code);
  if (it == tables().end()) return nullptr;
  g_last_found = &it->second;
  return it->second.table ? &it->second : nullptr;
}

void* exportedSlot(int64_t code, int slot) {
  ExportedTable* t = exportedTable(code);
  return t ? static_cast<void**>(t->table)[slot] : nullptr;
}

void clearExports() {
  g_last_found = nullptr;
  tables().clear();
}

int32_t hiexprt(int64_t code, void* table, void* pidb, int64_t, int64_t, int64_t) {
  if (!table) return qov::kNotFound;
  ExportedTable& t = tables()[code];
  t.code = code;
  t.table = table;
  t.pidb = pidb;
  ++t.registrations;
  return 0;
}

int32_t wideprt(int64_t code, int64_t, int64_t, int64_t, int64_t, int64_t) {
  auto it = tables().find(code);
  if (it == tables().end() || !it->second.table) return qov::kNotFound;
  it->second.table = nullptr;
  return 0;
}

// A sub-pool of parent (the global pool when null); it is released with its parent.
int32_t wmrpc(qov::MemoryPool** where, int64_t initial_size, int64_t block_size, int32_t flags,
              qov::MemoryPool* parent) {
  if (!where) return qov::kNotFound;
  Pool* p = parent ? Pool::of(parent) : &Session::current().globalPool();
  Pool* child = p->makeSubPool();
  *where = child->record();
  return 0;
}

// A named sub-pool of owner (the current task's environment pool when null), released with
// its owner. The task and block size are not needed by minihost's pools.
int32_t xytrcrt(qov::MemoryPool* owner, void* task, const char* name, int32_t name_len,
                int64_t block_size, qov::MemoryPool** out) {
  if (!out || name_len < 0 || (name_len > 0 && !name)) return qov::kNotFound;
  Pool* p = owner ? Pool::of(owner) : Pool::of(Session::current().gcb()->current_task->env->pool);
  *out = p->makeChild(std::string(name ? name : "", static_cast<size_t>(name_len)))->record();
  return 0;
}

void ytnomem(void* context) { endTask(qov::kNoMemory, "out of memory"); }

namespace {
const Provider provideExports([](SlotTable& t) {
  MH_PROVIDE(t, hiexprt);
  MH_PROVIDE(t, wideprt);
  MH_PROVIDE(t, wmrpc);
  MH_PROVIDE(t, xytrcrt);
  MH_PROVIDE(t, ytnomem);
});
}  // namespace

}  // namespace mh
