// Declarations of every host service a module calls, expanded from host/services.def.
// In a module each name is a stub that clears its vector's flag byte and jumps to the
// function in its slot; the arguments and the result pass through unchanged.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "host/catalog.h"
#include "host/expr.h"
#include "host/files.h"
#include "host/functions.h"
#include "host/gcb.h"
#include "host/kernel.h"
#include "host/macro_state.h"
#include "host/objects.h"
#include "host/options.h"
#include "host/parser.h"
#include "host/persist.h"
#include "host/scanner.h"
#include "host/style.h"
#include "host/textops.h"

namespace qov {
// The session locale as wztxgcli answers it.
struct LocaleInfo {
  uint16_t name_len;
  const char* name;
};
}  // namespace qov

// Function type, vector and slot of each service, for the stubs and for minihost.
#define HS(kind, ret, name, vec, slot, params) \
  using hs_type_##name = ret params;            \
  inline constexpr int hs_vec_##name = vec;     \
  inline constexpr int hs_slot_##name = slot;
#define HSA(alias, name)                          \
  using hs_type_##alias = hs_type_##name;          \
  inline constexpr int hs_vec_##alias = hs_vec_##name; \
  inline constexpr int hs_slot_##alias = hs_slot_##name;
#include "host/services.def"
#undef HS
#undef HSA

#ifndef QOV_HOST_SIDE
#define HS(kind, ret, name, vec, slot, params) \
  extern "C" __attribute__((visibility("hidden"))) hs_type_##name name;
#define HSA(alias, name) extern "C" __attribute__((visibility("hidden"))) hs_type_##name alias;
#include "host/services.def"
#undef HS
#undef HSA
#endif

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::LocaleInfo) == 16);
