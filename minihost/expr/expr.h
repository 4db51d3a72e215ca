// minihost's expression services (vector 37) and the generated column names of yrduniq:
// the statuses they answer with.
#pragma once
#include <cstdint>

#include "host/status.h"

namespace mh {

// A text xowpars cannot parse: substitutions are the 1-based position and what was wrong.
inline constexpr int32_t kExprSyntax = qov::st(0x80fe00a0);
inline constexpr int32_t kBadExprArgument = qov::st(0x80fe00a1);  // null tree slot, bad length
inline constexpr int32_t kBadUniqArgument = qov::st(0x80fe00a2);  // yrduniq without a name

}  // namespace mh
