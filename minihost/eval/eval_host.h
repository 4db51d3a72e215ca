// minihost's services behind the expression evaluator (numbers, informats, the arithmetic
// trap, the diagnostic print): what their files share, and the trap's test entry.
#pragma once
#include <cstdint>

#include "host/gcb.h"
#include "host/status.h"
#include "minihost/numbers.h"

namespace mh {

// The pool of the current task's environment (its principal's), else the global pool.
qov::MemoryPool* currentPool();

// Raises an arithmetic exception of the host's type: calls the armed trap's callback, as
// the host does when one of its operations traps. False when no trap is armed.
bool raiseMathTrap(int32_t type);

int32_t ypmrlog(int32_t set, int32_t number, ...);
int32_t yyesxc(int32_t status);

}  // namespace mh
