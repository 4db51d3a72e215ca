// minihost's vector tables. Every service of host/services.def has a slot; a family file
// fills the slots it implements with MH_PROVIDE, the rest keep a default that logs the
// service's name once and answers by its kind (see host/services.def).
#pragma once
#define QOV_HOST_SIDE 1
#include <vector>

#include "host/services.h"

namespace mh {

class SlotTable {
 public:
  SlotTable();
  ~SlotTable();
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;
  void set(int vec, int slot, void* fn);
  void* get(int vec, int slot) const { return vectors_[vec] ? vectors_[vec][slot] : nullptr; }
  void* const* const* vectors() const { return vectors_; }
  // Puts the default answer back into a slot (tests use it to withdraw a service).
  void resetToDefault(int vec, int slot);

 private:
  void** vectors_[qov::kVectorCount] = {};
  std::vector<void**> owned_;
};

// A family registers a function that fills its slots; every session runs all of them.
using ProvideFn = void (*)(SlotTable&);
struct Provider {
  explicit Provider(ProvideFn fn);
};
void runProviders(SlotTable& table);

// Names of services that were called while not provided, in call order (each once).
const std::vector<const char*>& unprovidedCalls();
void clearUnprovidedCalls();

}  // namespace mh

// Fills the slot of a service with mh::name, which must have the table's exact type.
#define MH_PROVIDE(table, name) \
  (table).set(hs_vec_##name, hs_slot_##name, reinterpret_cast<void*>(static_cast<hs_type_##name*>(&mh::name)))
