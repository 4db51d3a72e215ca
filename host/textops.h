// The session's string-operations object (wztxgsmh): text operations that respect the
// characters of a multi-byte session encoding.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qov {

struct StringOps;
struct StringOpsTable {
  // Appends to destination (capacity bytes) the texts of the variable part: two reserved
  // pointers, a reserved int32, the count n, then n pairs (const char* text, int32 length).
  // *out_length gets the bytes written; a text is never cut inside a character. 0, or
  // 0x803fe807 when a text had to be cut.
  int32_t (*concat)(StringOps* self, char* destination, int32_t capacity, int32_t* out_length,
                    va_list args);
};
struct StringOps {
  const StringOpsTable* ops;  // 0
};
static_assert(sizeof(StringOps) == 8 && offsetof(StringOpsTable, concat) == 0);

}  // namespace qov
