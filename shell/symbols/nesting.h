// Bounds on how deep macro work nests on the C stack: function words inside the arguments of
// function words, and evaluations inside evaluations, each at most kMaxNesting levels and
// never with less than kStackReserve bytes of stack left. Past a bound the task ends with
// one message and the error status, so no level above it writes a message of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/services.h"

namespace symtab {

inline constexpr int32_t kMaxNesting = 20000;
inline constexpr size_t kStackReserve = size_t{1} << 20;
inline constexpr int32_t kMsgNestingTooDeep = 907;  // 905 is the damaged-member message

// Bytes of C stack left below the caller's frame on this thread.
size_t stackLeft();
// Whether one more nested level fits: depth below kMaxNesting and the stack reserve left.
inline bool nestingFits(int64_t depth) { return depth < kMaxNesting && stackLeft() >= kStackReserve; }
// Writes the nesting message for `what` ("Macro function calls", ...), sets the error status
// and ends the task; it does not come back. The ending itself is a call not marked as not
// returning, so that the sanitizer's own stack clearing (which misreads a task's deep stack)
// is left to the task's end.
void endTaskNesting(const char* what);
[[noreturn]] [[gnu::always_inline]] inline void nestingTooDeep(const char* what) {
  endTaskNesting(what);
  __builtin_unreachable();
}

// One level of function-word nesting, held while the word reads its argument.
class FunctionNesting {
 public:
  explicit FunctionNesting(bool counted);
  ~FunctionNesting();
  FunctionNesting(const FunctionNesting&) = delete;
  FunctionNesting& operator=(const FunctionNesting&) = delete;

 private:
  bool counted_;
};

}  // namespace symtab
