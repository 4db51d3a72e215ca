// Service tables that modules export to the host (hiexprt) and withdraw (wideprt), kept by
// registration code. The host calls a table's slots directly once it is registered.
#pragma once
#include <cstdint>

namespace mh {

struct ExportedTable {
  int64_t code = 0;
  void* table = nullptr;  // the module's array of slot function pointers
  void* pidb = nullptr;   // the module handle it was registered with
  int registrations = 0;  // how many times the code was registered in this session
};

// The table registered under code, or null.
ExportedTable* exportedTable(int64_t code);
// The function in slot n of the table under code, or null (not registered, or a null slot).
void* exportedSlot(int64_t code, int slot);
void clearExports();

}  // namespace mh
