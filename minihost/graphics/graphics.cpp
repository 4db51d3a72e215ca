// Named task slots, resource slots with destructors, the graph control block and the small
// services of the graphics side. Task slots belong to an environment; a nested environment
// sees its parents' slots, and xytngo reports which environment owns one.
#include "minihost/graphics/graphics.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/objects.h"
#include "host/status.h"
#include "minihost/bootprep_host.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// Keeps the state of each environment in one static map and finds a name by walking from an
// environment up through its parents, so a value set in a parent shows in its children while a
// write lands in the environment given. A null environment stands for the current task's. Named
// values, resource slots and the graph control block live until endEnvironmentSlots erases the
// entry; task pools sit in a map of their own until wmpoold. The date and time services use
// g_clock when it is set and the system clock otherwise.
struct EnvSlots {
  std::map<std::string, int64_t> named;
  std::vector<std::unique_ptr<qov::ResourceSlot>> resources;
  std::unique_ptr<qov::GraphControlBlock> graph;
};
// A function-local static is built on first use, so callers do not depend on the order in which
// static objects are initialised.
std::map<qov::EnvCtx*, EnvSlots>& slotsByEnv() {
  static std::map<qov::EnvCtx*, EnvSlots> m;
  return m;
}

std::optional<FixedClock> g_clock;
int64_t g_task_deletions = 0;
std::map<int32_t, std::array<uint16_t, 3>>& displayColours() {
  static std::map<int32_t, std::array<uint16_t, 3>> m;
  return m;
}
std::map<qov::MemoryPool*, std::unique_ptr<Pool>>& taskPools() {
  static std::map<qov::MemoryPool*, std::unique_ptr<Pool>> m;
  return m;
}

// Returns null when there is neither an argument nor a current task, so callers must test the
// result.
qov::EnvCtx* envOrCurrent(qov::EnvCtx* env) {
  if (env) return env;
  qov::TaskRecord* t = Session::current().gcb()->current_task;
  return t ? t->env : nullptr;
}

// The environment whose slot of that name env sees, or null.
qov::EnvCtx* slotOwner(qov::EnvCtx* env, const std::string& name) {
  // The nearest environment wins: if a child and its parent both hold the name, the child's value
  // hides the parent's.
  for (qov::EnvCtx* e = env; e; e = e->parent) {
    auto it = slotsByEnv().find(e);
    if (it != slotsByEnv().end() && it->second.named.count(name)) return e;
  }
  return nullptr;
}

}  // namespace

void endEnvironmentSlots(qov::EnvCtx* env) {
  auto it = slotsByEnv().find(env);
  if (it == slotsByEnv().end()) return;
  // The destructors may look slots up, so the entry stays until they have run.
  auto& res = it->second.resources;
  // The loop tests the vector again after each destructor, so a slot that a destructor adds to env
  // is run too. The slot leaves the vector before its destructor runs and is freed at the end of
  // its turn.
  while (!res.empty()) {
    std::unique_ptr<qov::ResourceSlot> slot = std::move(res.back());
    res.pop_back();
    if (slot->destructor && slot->destructor->code)
      reinterpret_cast<qov::ResourceDestructor>(slot->destructor->code)(env, slot.get());
  }
  // Erasing the entry frees the graph control block together with the named slot that holds its
  // address.
  slotsByEnv().erase(env);
}

void setClock(std::optional<FixedClock> clock) { g_clock = clock; }

void setDisplayColour(int32_t index, uint16_t r, uint16_t g, uint16_t b) {
  displayColours()[index] = {r, g, b};
}

int64_t taskDeletions() { return g_task_deletions; }

int64_t openTaskPools() { return static_cast<int64_t>(taskPools().size()); }

int32_t xytnsl(qov::EnvCtx* env, const char* name, int32_t length, int64_t value) {
  env = envOrCurrent(env);
  if (!env || !name || length <= 0) return qov::kNotFound;
  // Writes to env itself even if a parent owns the name; the parent's value stays as it was and
  // shows again to env once env's entry is gone.
  slotsByEnv()[env].named[std::string(name, static_cast<size_t>(length))] = value;
  return 0;
}

int32_t yytngl(qov::EnvCtx* env, const char* name, int32_t length, int64_t* value) {
  if (!name || length < 0 || !value) return qov::kNotFound;
  std::string n(name, static_cast<size_t>(length));
  // With no environment at all slotOwner returns null, and the lookup goes on to the session's
  // fixed slots.
  if (qov::EnvCtx* owner = slotOwner(envOrCurrent(env), n)) {
    *value = slotsByEnv()[owner].named[n];
    return 0;
  }
  // Slots the session sets for every task (the executive's run mode, ...).
  auto& fixed = initHost().task_slots;
  auto it = fixed.find(n);
  if (it == fixed.end()) return qov::kNotFound;
  *value = it->second;
  return 0;
}

// Looks only at environments: a name that yytngl finds among the session's fixed slots has no
// owner here and gives kNotFound.
int32_t xytngo(qov::EnvCtx* env, const char* name, int32_t length, qov::EnvCtx** owner) {
  if (!name || length < 0 || !owner) return qov::kNotFound;
  *owner = slotOwner(envOrCurrent(env), std::string(name, static_cast<size_t>(length)));
  return *owner ? 0 : qov::kNotFound;
}

int32_t wtrscrt(qov::EnvCtx* env, qov::FuncDesc* destructor, qov::ResourceSlot** slot) {
  env = envOrCurrent(env);
  if (!env || !slot) return qov::kNotFound;
  auto s = std::make_unique<qov::ResourceSlot>();
  s->destructor = destructor;
  s->env = env;
  *slot = s.get();
  // Moving the unique_ptr leaves the slot at its address, so the pointer given to the caller holds
  // while the vector grows. The environment owns the slot; the caller must not free it.
  slotsByEnv()[env].resources.push_back(std::move(s));
  return 0;
}

int32_t wtrsset(qov::ResourceSlot* slot, void* value) {
  if (!slot) return qov::kNotFound;
  slot->value = value;
  return 0;
}

int32_t ggcbini(qov::EnvCtx* env, int32_t flag) {
  env = envOrCurrent(env);
  if (!env) return qov::kNotFound;
  static constexpr char kName[] = "__GCB_GRAPH";
  int64_t v = 0;
  // A block made by a parent is found here too, so nested environments share it and a repeated
  // call changes nothing.
  if (yytngl(env, kName, sizeof kName - 1, &v) == 0 && v) return 0;
  EnvSlots& s = slotsByEnv()[env];
  s.graph = std::make_unique<qov::GraphControlBlock>();
  s.named[kName] = reinterpret_cast<int64_t>(s.graph.get());
  return 0;
}

qov::MemoryPool* xymheap() {
  qov::TaskRecord* t = Session::current().gcb()->current_task;
  return t && t->env ? t->env->pool : Session::current().gcb()->global_pool;
}

int32_t xmemmsg(int64_t size) {
  char line[120];
  if (size > 0)
    std::snprintf(line, sizeof line, "ERROR: Out of memory: %lld bytes could not be had.",
                  static_cast<long long>(size));
  else
    std::snprintf(line, sizeof line, "ERROR: Out of memory.");
  logLine(line);
  return 0;
}

// The pointer is into the option's own text, so it is good only while that text is unchanged. An
// unknown or non-text option gives null.
const char* xoptcgt(const char* name) {
  if (!name) return nullptr;
  Option* o = Session::current().options().byName(name);
  return o && o->is_text ? o->text.c_str() : nullptr;
}

int32_t wyrcget(const char* name, char* buffer, int32_t capacity, int32_t* length) {
  if (!name || !length) return qov::kNotFound;
  Option* o = Session::current().options().byName(name);
  if (!o || !o->is_text || o->text.empty()) return qov::kNotFound;
  int32_t n = static_cast<int32_t>(o->text.size());
  *length = n;
  // The length is already set, so a null buffer asks for the size alone. A text of 5 characters
  // with capacity 4 gives length 5 and kMoreData, with nothing copied; no terminating zero is
  // written.
  if (!buffer) return 0;
  if (capacity < n) return qov::kMoreData;
  std::memcpy(buffer, o->text.data(), static_cast<size_t>(n));
  return 0;
}

// Writes two digits and no terminator: 0xAF gives 'A' and 'F'. Bits above the low eight are masked
// off.
int32_t wzfmhc(uint32_t byte, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = kHex[(byte >> 4) & 15];
  out[1] = kHex[byte & 15];
  return 0;
}

int32_t wtdelet(void* task, int64_t, int64_t) {
  // minihost runs one task; deleting the Java task only asks for it, which tests read.
  Session::current().task().delete_when_idle = 0;
  ++g_task_deletions;
  return 0;
}

int32_t wmtpc(void* task, qov::MemoryPool** pool, int64_t initial, int64_t extent, int32_t flags) {
  if (!pool) return qov::kNotFound;
  auto p = std::make_unique<Pool>("task pool");
  *pool = p->record();
  // The record's address is both the caller's handle and the map key, by which wmpoold finds the
  // owning Pool again.
  taskPools()[*pool] = std::move(p);
  return 0;
}

int32_t wmpoold(qov::MemoryPool* pool) {
  auto it = taskPools().find(pool);
  // A pool that wmtpc did not make, or one already deleted, is refused here.
  if (it == taskPools().end()) return qov::kNotFound;
  it->second->releaseAll();
  taskPools().erase(it);
  return 0;
}

// rgb must have room for three values; it is left untouched when the index has no colour.
int32_t wuggdmc(int32_t index, uint16_t* rgb) {
  auto it = displayColours().find(index);
  if (it == displayColours().end()) return qov::kNotFound;
  for (int i = 0; i < 3; ++i) rgb[i] = it->second[i];
  return 0;
}

int32_t xuropen(void* task, int32_t kind, void** handle) {
  if (!handle) return qov::kNotFound;
  *handle = &displayColours();
  return 0;
}
// The handle is the address of a static map, so there is nothing to release.
int32_t xurclos(void* task, void* handle, int32_t flags) { return 0; }

int32_t zdate(int32_t* date) {
  if (!date) return qov::kNotFound;
  if (g_clock) {
    date[0] = g_clock->month0, date[1] = g_clock->day0, date[2] = g_clock->year;
    return 0;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Month and day both count from 0 as in FixedClock: 5 March 2024 gives 2, 4, 2024. tm_mday
  // starts at 1, hence the subtraction.
  date[0] = tm.tm_mon, date[1] = tm.tm_mday - 1, date[2] = tm.tm_year + 1900;
  return 0;
}

double ztime() {
  if (g_clock) return g_clock->seconds;
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::time_t now = ts.tv_sec;
  std::tm tm{};
  localtime_r(&now, &tm);
  // Seconds since local midnight with the fraction kept: 14:30:15.5 gives 50400 + 1800 + 15.5 =
  // 52215.5.
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
}
double zhour(double t) { return static_cast<double>(static_cast<int64_t>(t / 3600)); }
// For 52215.5 the whole minutes are 870, and 870 % 60 leaves 30.
double zminute(double t) { return static_cast<double>(static_cast<int64_t>(t / 60) % 60); }
// Takes off the whole minutes and keeps the fraction: 52215.5 - 870 * 60 = 15.5.
double zsecond(double t) { return t - static_cast<double>(static_cast<int64_t>(t / 60) * 60); }

namespace {
// Fills the slot table it is given; a new service needs a line here to be in that table.
const Provider provideGraphics([](SlotTable& t) {
  MH_PROVIDE(t, xytnsl);
  MH_PROVIDE(t, yytngl);
  MH_PROVIDE(t, xytngo);
  MH_PROVIDE(t, wtrscrt);
  MH_PROVIDE(t, wtrsset);
  MH_PROVIDE(t, ggcbini);
  MH_PROVIDE(t, xymheap);
  MH_PROVIDE(t, xmemmsg);
  MH_PROVIDE(t, xoptcgt);
  MH_PROVIDE(t, wyrcget);
  MH_PROVIDE(t, wzfmhc);
  MH_PROVIDE(t, wtdelet);
  MH_PROVIDE(t, wmtpc);
  MH_PROVIDE(t, wmpoold);
  MH_PROVIDE(t, wuggdmc);
  MH_PROVIDE(t, xuropen);
  MH_PROVIDE(t, xurclos);
  MH_PROVIDE(t, zdate);
  MH_PROVIDE(t, ztime);
  MH_PROVIDE(t, zhour);
  MH_PROVIDE(t, zminute);
  MH_PROVIDE(t, zsecond);
});
}  // namespace

}  // namespace mh
