// The exported sk primitives: lengths and copies of 8-bit and 4-byte-character texts, and
// fills, compares, copies, scans and a pool duplicate of byte blocks and 4-byte units.
// Null pointers and non-positive lengths are answered, never dereferenced.
#include <cstring>

#include "frame/support.h"

namespace {
using Byte = unsigned char;
inline const Byte* bytes(const void* p) { return static_cast<const Byte*>(p); }
// Copies the unit out with memcpy because the block need not be aligned to 4 bytes; i counts
// units, so unit 3 starts at byte 12.
inline uint32_t unitAt(const void* p, int64_t i) {
  uint32_t u;
  std::memcpy(&u, bytes(p) + i * 4, sizeof u);
  return u;
}
}  // namespace

int32_t skUnsup() { return qov::kUnsupported; }

int64_t skStrLen(const char* text) { return text ? static_cast<int64_t>(std::strlen(text)) : 0; }

int64_t skStrTLen(const char32_t* text) {
  int64_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

void skStrCpy(const char* src, char* dst) {
  if (!dst) return;
  if (!src) src = "";
  // The + 1 takes the NUL along, so a null source, replaced by "" above, leaves dst an empty text.
  std::memmove(dst, src, std::strlen(src) + 1);
}

void skStrTCpy(const char32_t* src, char32_t* dst) {
  if (!dst) return;
  static constexpr char32_t kEmpty[1] = {0};
  if (!src) src = kEmpty;
  // The length counts characters, so a text of 2 moves (2 + 1) * 4 = 12 bytes, terminator
  // included.
  std::memmove(dst, src, static_cast<size_t>(skStrTLen(src) + 1) * sizeof(char32_t));
}

void skStrUp(char* text, int64_t len) {
  for (int64_t i = 0; text && i < len; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

void skStrLow(char* text, int64_t len) {
  for (int64_t i = 0; text && i < len; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

// Answers 1 when the scan finds no byte unlike value. A null block or a len of 0 gives 1 too,
// since the scan returns -1 for both.
int32_t skMemNot(int32_t value, const void* block, int64_t len) {
  return skMemNScan(block, len, value) < 0 ? 1 : 0;
}

int32_t skMemTNot(int32_t value, const void* block, int64_t count) {
  return skMemTNScan(block, count, value) < 0 ? 1 : 0;
}

void skMemSet(void* block, int32_t value, int64_t len) {
  if (block && len > 0) std::memset(block, static_cast<Byte>(value), static_cast<size_t>(len));
}

void skMemTSet(void* block, int32_t value, int64_t count) {
  for (int64_t i = 0; block && i < count; ++i)
    std::memcpy(static_cast<Byte*>(block) + i * 4, &value, 4);
}

int32_t skMemCmp(const void* a, const void* b, int64_t len) {
  if (!a || !b || len <= 0) return 0;
  int c = std::memcmp(a, b, static_cast<size_t>(len));
  // memcmp promises just the sign of its result, so it is reduced to a fixed -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t skWMemCmp(const void* a, const void* b, int64_t count) {
  for (int64_t i = 0; a && b && i < count; ++i) {
    // Units compare as signed numbers: 0xffffffff is -1 here and sorts below 0, while skMemCmp
    // goes by unsigned bytes.
    int32_t x = static_cast<int32_t>(unitAt(a, i)), y = static_cast<int32_t>(unitAt(b, i));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void skMemCpy(const void* src, void* dst, int64_t len) {
  // Byte by byte from the start: an overlap ahead of the source repeats its first bytes.
  Byte* d = static_cast<Byte*>(dst);
  // With dst at src + 1, "abcd" and a len of 3 become "aaaa"; memmove would leave "aabc".
  for (int64_t i = 0; src && d && i < len; ++i) d[i] = bytes(src)[i];
}

void skMemSCpy(const void* src, void* dst, int64_t len) {
  if (src && dst && len > 0) std::memmove(dst, src, static_cast<size_t>(len));
}

void* skMemDup(const void* src, int64_t len, qov::MemoryPool* pool) {
  // A len of 0 is not refused: the pool is still asked for a block, and just the copying is
  // skipped.
  if (!src || !pool || len < 0) return nullptr;
  void* copy = vmalcp_handler(pool, static_cast<uint64_t>(len), 0);
  if (copy && len > 0) std::memcpy(copy, src, static_cast<size_t>(len));
  return copy;
}

int64_t skMemScan(const void* block, int64_t len, int32_t value) {
  if (!block || len <= 0) return -1;
  const void* p = std::memchr(block, static_cast<Byte>(value), static_cast<size_t>(len));
  return p ? bytes(p) - bytes(block) : -1;
}

int64_t skMemNScan(const void* block, int64_t len, int32_t value) {
  for (int64_t i = 0; block && i < len; ++i)
    if (bytes(block)[i] != static_cast<Byte>(value)) return i;
  return -1;
}

int64_t skMemTNScan(const void* block, int64_t count, int32_t value) {
  for (int64_t i = 0; block && i < count; ++i)
    if (unitAt(block, i) != static_cast<uint32_t>(value)) return i;
  return -1;
}

int32_t skMissArray(const double* values, int64_t count) {
  for (int64_t i = 0; values && i < count; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    // The shift leaves the sign, the 11 exponent bits and the top 4 fraction bits. A NaN with all
    // of these set counts as missing; negative infinity gives 0xfff0 and does not.
    if ((bits >> 48) == 0xffff) return 1;
  }
  return 0;
}
