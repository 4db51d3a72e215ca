// The initialisers of bootprep's service table and the helpers they share. Each takes the
// environment and returns 0 or a host status; the blocks go to the principal environment.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/gcb.h"
#include "host/scanner_blocks.h"

extern "C" {
int32_t yasrini(qov::EnvCtx* env);
int32_t yasrtrm(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6);
int32_t yhqinit(qov::EnvCtx* env);
int32_t yhsini(qov::EnvCtx* env);
int32_t ytdinit(qov::EnvCtx* env);
int32_t ytinit(qov::EnvCtx* env);
__attribute__((visibility("default"))) int32_t ytitini(qov::EnvCtx* env);
}

// 1 when every byte of the buffer equals c (also for a length of 0 or less), else 0.
int32_t vzatl(char c, const char* buffer, int32_t length);

namespace sup {

// The environment whose pool and anchors receive the blocks (env itself when it names none).
inline qov::EnvCtx* principalOf(qov::EnvCtx* env) { return env->principal ? env->principal : env; }
inline bool isOwnRoot(const qov::EnvCtx* env) { return env->root == env; }

// The value of the task slot "__EXECUTIVE_RUNMODE"; an absent slot counts as 0.
int64_t runMode(qov::EnvCtx* env);

// Whether the module's built-in texts need translation (the module's own wztxdotr).
bool textsNeedTranslation();

// Pool flags: a zero-filled block; the size is not passed when a block is freed.
inline constexpr int32_t kZeroFill = qov::kPoolBlockZeroed;
inline constexpr int32_t kFreeUnsized = qov::kFreeUnsized;

// A zero-filled block of T from the principal's pool, hung in its anchor slot. On failure the
// slot is null and so is the result.
template <typename T>
T* hangBlock(qov::EnvCtx* principal, void* qov::EnvAnchors::*slot) {
  auto* block = static_cast<T*>(vmalcp_handler(principal->pool, sizeof(T), kZeroFill));
  principal->anchors->*slot = block;
  return block;
}

// A double truncated toward zero into an int32, saturating outside its range.
int32_t truncToInt32(double v);

}  // namespace sup
