// The evaluator's view of the host's operator and operand stacks (vector 31): one small
// inline function per use, so that the parser and the reducers read as the algorithm does.
// Pops and tops report an empty stack through *status (nonzero).
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/services.h"

namespace qov::eval {

enum StackKind { kOperatorStack, kOperandStack };

// A new stack (room for 10 operators or 20 operands), or null when memory is exhausted.
inline void* stackCreate(TaskCtx* task, StackKind kind) {
  void* stack = nullptr;
  int32_t rc = kind == kOperatorStack ? yjiinit(task, &stack) : yjainit(task, &stack);
  return rc == 0 ? stack : nullptr;
}
inline void stackPushCode(TaskCtx* task, void** stack, int32_t code) {
  if (yjipush(task, stack, code) != 0) ytnomem(task);
}
inline void stackPushText(TaskCtx* task, void** stack, char* text) {
  if (yjapush(task, stack, text) != 0) ytnomem(task);
}
inline int32_t stackTop(TaskCtx* task, void* stack, int32_t* status) {
  return yjitop(task, stack, status);
}
inline int32_t stackPopCode(TaskCtx* task, void* stack, int32_t* status) {
  return yjipop(task, stack, status);
}
inline char* stackPopText(TaskCtx* task, void* stack, int32_t* status) {
  char* text = nullptr;
  yjapop(task, stack, &text, status);
  return *status == 0 ? text : nullptr;
}

// Empties a stack for reuse (the operands' texts have been popped and freed before).
inline void stackClean(TaskCtx* task, void* stack) { yjicln(task, stack); }
// Releases a private stack of a nested evaluation.
inline void stackFree(TaskCtx* task, void* stack) {
  if (!stack) return;
  yjicln(task, stack);
  vmfree_handler(task->env->principal->pool, stack, 0, qov::kFreeUnsized);
}

}  // namespace qov::eval
