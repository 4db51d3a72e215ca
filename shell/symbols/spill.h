// Reading and deleting spilled variables (values too long for memory, kept in catalog members),
// for the finding and deleting routines.
#pragma once
#include "shell/symbols/symtab.h"

namespace symtab {

struct SpilledValue {
  char* value = nullptr;  // length + 1 bytes from the environment pool, NUL-ended
  int64_t length = 0;
  uint64_t flags = 0;
};
// Where a read of a spilled value stopped: finding the member, opening it, reading it.
enum class SpillStage { kFind, kOpen, kRead };

// Reads the member of name (blank-padded key) in scope; 0 or the failing status.
int32_t readSpilled(qov::EnvCtx* env, int32_t scope, const char* name, SpilledValue* out,
                    SpillStage* stage);
// 1 deleted, 0 no such member, -3 read-only (157/381); other failures end the step.
int32_t deleteSpilled(qov::EnvCtx* env, int32_t scope, const char* name, char* error_buffer);

// Lowers the use count of the active %DO index slot of name in scope, when there is one.
void releaseSlot(qov::EnvCtx* env, int32_t scope, const char* name, int32_t name_length);

}  // namespace symtab
