// Formats as the output subsystem knows them: the built-in names and the user-defined formats
// a session (or a test) registers. Their key's kind, (key / 26214400) mod 16, is 3 for a
// user-defined format and 1 for a built-in one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "host/objects.h"
#include "host/status.h"

namespace mh {

inline constexpr int32_t kFormatUnknown = qov::st(0x80fe00c9);  // yrdsplf: no format of that name

// Registers a user-defined format name ("$SEXF", "AGEGRP"); later splits of it answer kind 3.
void registerUserFormat(std::string_view name);
// The output subsystem's owner context (the item stores' and the output context's owner).
qov::HostObject* yrdtini();

// The "format" elements the emitter wrote since the session began (names, in order).
const std::string& emittedFormats();

}  // namespace mh
