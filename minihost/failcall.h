// The session option FAILCALL=N: the Nth call, counted from the session's start, of the
// fileref, image-module, object-creation and Java call services fails, so that a test can
// walk every failure point of a render one run at a time.
#pragma once
#include <cstdint>

#include "host/status.h"

namespace mh {

inline constexpr int32_t kFailCall = qov::st(0x80fe00d0);

// Counts one call; true when it is the one FAILCALL names.
bool failCallHere();
// Calls counted so far in this session.
int64_t failCallsCounted();

}  // namespace mh
