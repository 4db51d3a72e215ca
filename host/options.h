// Flag words of the session-option services (yyrngef, yyrcgef, yyrcset, yyrnset). The top byte
// of a write's flags is the option's type word; 0 keeps the type it has.
#pragma once
#include <cstdint>

namespace qov {

inline constexpr int32_t kOptionRead = 4;              // read by number, or by name with a length
inline constexpr int32_t kOptionReadByName = 0x204;    // read by name as a number
inline constexpr int32_t kOptionWriteText = 0x8000001; // write as a character option
inline constexpr uint32_t kOptionTypeMask = 0xff000000u;

}  // namespace qov
