// Records of the expression evaluator that cross between the host and expandr: the
// evaluation request of slot 8 (yjeval), its flags, and the exception record that the
// host's arithmetic trap hands to the module's callback.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

// Evaluation request (interface). The expression text comes from the environment's pool
// and belongs to the evaluator from the call on; the result text is the caller's.
struct EvalRequest {
  char* text;              // 0: expression, freed and cleared on return
  uint16_t length;         // 8: cleared on return
  char* result;            // 16: NUL-terminated result, or null
  uint16_t result_length;  // 24
};
static_assert(sizeof(EvalRequest) == 32);
static_assert(offsetof(EvalRequest, length) == 8 && offsetof(EvalRequest, result) == 16 &&
              offsetof(EvalRequest, result_length) == 24);

// Flags of yjeval.
inline constexpr uint32_t kEvalInteger = 0x1;   // the final value must be a whole integer
inline constexpr uint32_t kEvalFloat = 0x2;     // %SYSEVALF: floating reductions
inline constexpr uint32_t kEvalQuiet = 0x4;     // no final-check or floating messages
inline constexpr uint32_t kEvalNoEmptyMsg = 0x8;
inline constexpr uint32_t kConvTruncate = 0x10, kConvInteger = 0x20, kConvBoolean = 0x40,
                          kConvFloor = 0x80, kConvCeil = 0x100, kConvRound = 0x200,
                          kConvDefault = 0x400;
inline constexpr uint32_t kConvMask = 0x7f0;

// Exception record of the arithmetic trap: the host passes it to the armed callback.
// Types: 3 and 12 overflow, 4 and 11 underflow, 13 division by zero, others invalid.
struct MathException {
  int32_t type;
};
inline constexpr int32_t kTrapOverflow = 3, kTrapUnderflow = 4, kTrapUnderflow2 = 11,
                         kTrapOverflow2 = 12, kTrapDivide = 13, kTrapInvalid = 7;

// A host-callable handle made by vir2g: the host calls fn(exception) on the module's task.
using MathCallback = void (*)(const MathException* exception);

}  // namespace qov

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::MathException) == 4);
