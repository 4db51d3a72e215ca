// The nesting bounds: the depth of function words on this thread and the stack left, read
// from the thread's stack bounds once per thread.
#include "shell/symbols/nesting.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "shell/symbols/symtab.h"

namespace symtab {
namespace {

thread_local int32_t function_depth = 0;
thread_local uintptr_t stack_low = 0;  // the lowest usable address of this thread's stack

uintptr_t stackLow() {
  if (stack_low == 0) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    stack_low = reinterpret_cast<uintptr_t>(base) + 1;  // never 0 again, even when unknown
  }
  return stack_low;
}

}  // namespace

size_t stackLeft() {
  // The frame address, not a local's: a sanitizer may keep locals off the real stack.
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t low = stackLow();
  return here > low ? here - low : 0;
}

void endTaskNesting(const char* what) {
  ypmrlog(kSet, kMsgNestingTooDeep, what);
  yyesxc(kErrorStatus);
  yytabrt(6, kErrorStatus);
  std::abort();  // the host's task abort does not come back
}

FunctionNesting::FunctionNesting(bool counted) : counted_(counted) {
  if (!counted_) return;
  if (!nestingFits(function_depth)) nestingTooDeep("Macro function calls");
  ++function_depth;
}

FunctionNesting::~FunctionNesting() {
  if (counted_) --function_depth;
}

}  // namespace symtab
