// The slot tables and the default answer of every service that a family does not provide:
// logged once by name, then answered by the return type the service table gives it.
#include "minihost/slots.h"

#include <cstdio>
#include <type_traits>

#include "host/status.h"
#include "minihost/log.h"
#include "minihost/task.h"

namespace mh {
namespace {

// Gives every listed service a working slot in two layers. The SlotTable constructor first writes
// a default function for each service, then runProviders lets the registered families overwrite
// theirs, so it must run on a finished table. A default that gets called notes its name and
// answers by its kind. The lists of providers and of noted names belong to the process, not to a
// session.
std::vector<ProvideFn>& providers() {
  static std::vector<ProvideFn> list;
  return list;
}

std::vector<const char*>& unprovided() {
  static std::vector<const char*> names;
  return names;
}

// Compares pointers, not text: each default function passes its own name literal, so repeat calls
// bring the same pointer.
void noteUnprovided(const char* name, int vec, int slot) {
  for (const char* n : unprovided())
    if (n == name) return;
  unprovided().push_back(name);
  char line[160];
  std::snprintf(line, sizeof line, "NOTE: The host service %s (%d/%d) is not provided by this host.",
                name, vec, slot);
  logLine(line);
}

enum class Kind { S, P, L, V, N };

template <typename R, Kind K>
R defaultAnswer(const char* name, int vec, int slot) {
  noteUnprovided(name, vec, slot);
  // Kind N has no value to return: endTask throws TaskEnd with code -1, which runTask catches at
  // the task's entry.
  if constexpr (K == Kind::N) {
    endTask(-1, std::string("host service ") + name + " not provided");
  } else if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (K == Kind::S) {
    return static_cast<R>(qov::kNotProvided);
  } else {
    return R{};
  }
}

// One default function per service, with the service's exact type.
#define HS(kind, ret, name, vec, slot, params) \
  ret hsdef_##name params { return defaultAnswer<ret, Kind::kind>(#name, vec, slot); }
#define HSA(alias, name)
#include "host/services.def"
#undef HS
#undef HSA

struct DefaultRow {
  int vec, slot;
  void* fn;
};
// Each service expands to +1 and an alias to nothing, so three services and one alias give 0 +1 +1
// +1 = 3, matching the rows below.
constexpr int kRows = 0
#define HS(kind, ret, name, vec, slot, params) +1
#define HSA(alias, name)
#include "host/services.def"
#undef HS
#undef HSA
    ;
const DefaultRow kDefaults[kRows] = {
#define HS(kind, ret, name, vec, slot, params) {vec, slot, reinterpret_cast<void*>(&hsdef_##name)},
#define HSA(alias, name)
#include "host/services.def"
#undef HS
#undef HSA
};

}  // namespace

Provider::Provider(ProvideFn fn) { providers().push_back(fn); }

// Runs in registration order; if two providers fill the same slot, the later one wins.
void runProviders(SlotTable& table) {
  for (ProvideFn fn : providers()) fn(table);
}

const std::vector<const char*>& unprovidedCalls() { return unprovided(); }
void clearUnprovidedCalls() { unprovided().clear(); }

SlotTable::SlotTable() {
  for (const DefaultRow& r : kDefaults) set(r.vec, r.slot, r.fn);
}

SlotTable::~SlotTable() {
  for (void** v : owned_) delete[] v;
}

// The first slot set in a vector allocates its whole array, zeroed, so slots not yet set read as
// null. Both indexes must be within the table's bounds.
void SlotTable::set(int vec, int slot, void* fn) {
  if (!vectors_[vec]) {
    owned_.push_back(new void*[qov::kSlotsPerVector]());
    vectors_[vec] = owned_.back();
  }
  vectors_[vec][slot] = fn;
}

void SlotTable::resetToDefault(int vec, int slot) {
  for (const DefaultRow& r : kDefaults)
    if (r.vec == vec && r.slot == slot) vectors_[vec][slot] = r.fn;
}

}  // namespace mh
