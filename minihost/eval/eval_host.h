// minihost's services behind the expression evaluator (numbers, informats, the arithmetic
// trap, the diagnostic print): what their files share, and the trap's test entry.
#pragma once
#include <bit>
#include <cstdint>

#include "host/gcb.h"
#include "host/status.h"

namespace mh {

inline constexpr int32_t kNotANumber = qov::st(0x8000200e);
inline double missingValue() { return std::bit_cast<double>(0xFFFFFE0000000000ull); }

// Decimal text (blanks around it, "." or nothing for the missing value) to a double:
// 0, kNotANumber, or kNumberTooLarge.
int32_t parseNumber(const char* text, int32_t length, double* value);
// The pool of the current task's environment (its principal's), else the global pool.
qov::MemoryPool* currentPool();

// Raises an arithmetic exception of the host's type: calls the armed trap's callback, as
// the host does when one of its operations traps. False when no trap is armed.
bool raiseMathTrap(int32_t type);

int32_t ypmrlog(int32_t set, int32_t number, ...);
int32_t yyesxc(int32_t status);

}  // namespace mh
