// Records exchanged with the host's function library: the function argument block that the
// macro processor builds for a call (yfxfn), its string records, and the description that
// the library's name lookup (yfrname kinds 'u' and 'b') hands back for a function or routine.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"

namespace qov {

// A counted text of the library: capacity, length and the text.
struct StringRecord {
  uint16_t capacity;  // 0
  uint16_t length;    // 2
  uint32_t unused;    // 4
  char* text;         // 8
};
static_assert(sizeof(StringRecord) == 16 && offsetof(StringRecord, length) == 2 &&
              offsetof(StringRecord, text) == 8);

// One argument of a call: a type byte, the flag byte the library sets, and the value (a
// double for a number, a StringRecord for a character value).
struct FncArg {
  uint8_t type;   // 0: kFncArg...
  uint8_t flags;  // 1: kFncArgOutOfRange
  uint8_t pad[6];
  void* value;    // 8
};
static_assert(sizeof(FncArg) == 16 && offsetof(FncArg, flags) == 1 && offsetof(FncArg, value) == 8);

// The 40-byte header of an argument block; entry i (from 1) lies at 24 + 16 * i.
struct FncArgBlock {
  EnvCtx* env;      // 0: the principal environment
  uint8_t kind;     // 8: kFncCallFunction or kFncCallRoutine
  uint8_t pad1[15];
  uint8_t marker;   // 24: kFncBlockMarker
  uint8_t pad2[7];
  int64_t count;    // 32: number of arguments (the free-list link while pooled)
};
static_assert(sizeof(FncArgBlock) == 40 && offsetof(FncArgBlock, kind) == 8 &&
              offsetof(FncArgBlock, marker) == 24 && offsetof(FncArgBlock, count) == 32);

inline FncArg* fncArg(FncArgBlock* block, int64_t i) {
  return reinterpret_cast<FncArg*>(reinterpret_cast<char*>(block) + 24 + 16 * i);
}
inline constexpr int64_t fncBlockSize(int64_t entries) { return 24 + 16 * (entries + 1); }
static_assert(fncBlockSize(12) == 232);

inline constexpr uint8_t kFncArgNumber = 1, kFncArgChar = 2, kFncArgPrepared = 4;
inline constexpr uint8_t kFncArgOutOfRange = 1;
inline constexpr uint8_t kFncCallFunction = 1, kFncCallRoutine = 2, kFncBlockMarker = 0x78;

// What the library's lookup says of a function.
struct FncDescription {
  int32_t reserved;      // 0
  int16_t min_args;      // 4
  int16_t max_args;      // 6: below min_args means no maximum
  const char* name;      // 8: the library's own name of the function
  uint32_t flags;        // 16: kFnc...
  uint32_t pad;
  uint64_t descriptors;  // 24: 3 bits per argument, first lowest; the last one repeats
};
static_assert(sizeof(FncDescription) == 32 && offsetof(FncDescription, min_args) == 4 &&
              offsetof(FncDescription, max_args) == 6 && offsetof(FncDescription, flags) == 16 &&
              offsetof(FncDescription, descriptors) == 24);

inline constexpr uint32_t kFncCharResult = 0x2, kFncPresetLength = 0x10, kFncEmptyAbsent = 0x200,
                          kFncNotCallable = 0x2000, kFncOneArgument = 0x4000;
// Argument descriptors (the bit of value 4 is not part of the kind).
inline constexpr uint32_t kDescEvalOrChar = 0, kDescNumeric = 1, kDescChar = 2, kDescEvalOrText = 3;

// The descriptor of argument i (from 1): 3 bits each, the last one repeating once the 64-bit
// word holds no more.
inline uint32_t fncDescriptor(const FncDescription* d, int64_t i) {
  int64_t slot = i - 1 < 20 ? i - 1 : 20;
  return static_cast<uint32_t>((d->descriptors >> (3 * slot)) & 3);
}

// Statuses of the library's calls.
inline constexpr uint32_t kFncOutOfRange = 0x1d804, kFncNoResult = 0x1d801,
                          kFncMissingResult = 0x8001d84a, kFncInvalidDate = 0x8001d80f,
                          kFncInvalidArgument = 0x8001d810, kFncFailed = 0x8001d800;

}  // namespace qov
