// Status codes that cross between the host and the modules. 0 is success, a value with the
// top bit set a failure, a positive value a warning. Some failures are recognised only after
// masking with kFacilityMask, because the host may vary the facility bits.
#pragma once
#include <cstdint>

namespace qov {

inline constexpr int32_t kOk = 0;
inline constexpr uint32_t kFacilityMask = 0x803fffffu;

inline constexpr int32_t st(uint32_t v) { return static_cast<int32_t>(v); }
inline constexpr bool failed(int32_t rc) { return rc < 0; }
inline constexpr uint32_t masked(int32_t rc) { return static_cast<uint32_t>(rc) & kFacilityMask; }

inline constexpr int32_t kNoMemory = st(0x80000803);        // allocation failed
inline constexpr int32_t kBadTable = st(0x8000200a);        // translation table outside 0-4
inline constexpr int32_t kNumberTooLarge = st(0x8000200f);  // numeric text out of range
inline constexpr int32_t kNotANumber = st(0x8000200e);      // text is no number
inline constexpr int32_t kNoDigits = st(0x8000200a);        // integer text without digits (as kBadTable)
inline constexpr int32_t kDoesNotFit = st(0x8000200d);      // number does not fit the field
inline constexpr int32_t kNotInteger = st(0x80002001);      // text is no integer / no informat value
inline constexpr int32_t kNumberOverflow = st(0x2001);      // warning: the number overflowed
inline constexpr int32_t kOptionRefused = st(0x80006013);   // an option write was refused
inline constexpr int32_t kNoProcName = st(0x8012b804);      // no procedure is running
inline constexpr int32_t kNoMethod = st(0x80008001);        // no class in the chain has the method
inline constexpr int32_t kNoClass = st(0x80008008);         // class name or family not served
inline constexpr int32_t kNotFound = st(0x80008026);        // key or task slot absent
inline constexpr int32_t kMoreData = st(0x8001b008);        // registry value larger than the buffer
inline constexpr int32_t kStackEmpty = st(0x80008029);      // pop of an empty stack
inline constexpr int32_t kUnsupported = st(0x803fc004);     // operation not supported
inline constexpr int32_t kNoThread = st(0x803fc009);        // no thread object to wait on
inline constexpr int32_t kInternal = st(0x80122252);        // internal error (routine, line)
inline constexpr int32_t kBadValueType = st(0x80122256);    // value type not convertible

// minihost's own: a slot of the service table that this host does not implement.
inline constexpr int32_t kNotProvided = st(0x80fe0001);
// minihost's own: a module image that failed the loader's checks.
inline constexpr int32_t kBadModule = st(0x80fe0002);

}  // namespace qov
