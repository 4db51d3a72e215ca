// Typed values as texts of a string store (pblkToSkey, the one converter the compiler, the
// attribute helpers and the statement classes use).
#pragma once
#include <cstdint>

#include "host/objects.h"

namespace xob {

// The text handle of a typed value in store: texts and characters interned, an skey as it
// is, numbers as "%-32g" (a missing value as its one-character code). Another type sets
// the type code as substitution and returns kBadValueType. message is not used.
int32_t pblkToSkey(void* store, const qov::pblk* value, qov::Skey* out, int64_t message);

}  // namespace xob
