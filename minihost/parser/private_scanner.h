// The private scanners that xtrakcp makes; xttknx hands their handles here.
#pragma once
#include <cstdint>

namespace mh {
bool isPrivateScanner(const void* handle);
int32_t nextPrivateToken(void* handle);
}  // namespace mh
