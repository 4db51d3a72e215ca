// Shared pieces of the symbol tables: the name buffer, number texts, copies into host
// pools, the nearest macro state block, and the abort sequence of catalog failures.
#include <cstdlib>
#include <cstring>

#include "frame/text.h"
#include "shell/symbols/symtab.h"

namespace symtab {

// Copying the bytes keeps the bit pattern exactly; a numeric cast would convert the pattern to a
// different double.
double missingValue() {
  double d;
  std::memcpy(&d, &kMissingBits, sizeof d);
  return d;
}

// Starts at the principal of env, not env itself, then climbs through each parent's principal
// until one has macro state. A null env, or a chain without state, gives null and also nulls
// *owner, so a caller's old value does not survive.
qov::MacroState* nearestState(qov::EnvCtx* env, qov::EnvCtx** owner) {
  for (qov::EnvCtx* e = env ? env->principal : nullptr; e;
       e = e->parent ? e->parent->principal : nullptr)
    if (qov::MacroState* ms = qov::macroStateOf(e)) {
      if (owner) *owner = e;
      return ms;
    }
  if (owner) *owner = nullptr;
  return nullptr;
}

void* allocOrEnd(qov::MemoryPool* pool, uint64_t size, int32_t flags) {
  void* p = vmalcp_handler(pool, size, flags);
  if (!p) ytnomem(nullptr);
  return p;
}

// The length must not be negative, since the terminator is written at p[length]. With length 0 the
// text is not read and may be null; the result is an empty string.
char* copyText(qov::MemoryPool* pool, const char* text, int64_t length, int32_t flags) {
  auto* p = static_cast<char*>(allocOrEnd(pool, static_cast<uint64_t>(length + 1), flags));
  if (length > 0) std::memcpy(p, text, static_cast<size_t>(length));
  p[length] = 0;
  return p;
}

bool hasAutomaticPrefix(const char* name, int32_t length) {
  auto starts = [&](const char* prefix, int32_t n) {
    return length >= n && std::memcmp(name, prefix, static_cast<size_t>(n)) == 0;
  };
  return starts("SYS", 3) || starts("VX", 2) || starts("WBQ", 3);
}

// The full clearing leaves a terminator after the longest name: a 40-byte name is cut to 33 and
// out[33] stays 0. Stripping comes before the cut, so the limit applies to the stripped length.
int32_t nameBuffer(const char* name, int32_t length, bool strip, char out[34]) {
  std::memset(out, 0, 34);
  if (!name || length < 0) length = 0;
  if (strip) length = wzstrip(name, length);
  if (length > 33) length = 33;
  if (length > 0) std::memcpy(out, name, static_cast<size_t>(length));
  wzstrup(out, length);
  return length;
}

int32_t formatNumber(qov::MacroState* ms, double value) {
  std::memset(ms->number_text, ' ', sizeof ms->number_text);
  if (yfxpn(value, 12, 0, 99, ms->number_text) != 0) {
    std::memset(ms->number_text, ' ', 12);
    // The point goes in the last column of the field, and the justification below moves it to the
    // front, so a failed format reads as "." with length 1.
    ms->number_text[11] = '.';
  }
  int32_t length = 0;
  wzstjls(ms->number_text, 12, 'L', &length, nullptr);
  return length;
}

// The digits left-justified in a blank 20-byte field, then terminated (every int64 fits).
int32_t integerText(int64_t value, char out[21]) {
  char digits[20];
  int32_t n = 0;
  // Negating as unsigned gives INT64_MIN its magnitude of 2^63, where signed negation would
  // overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int32_t length = 0;
  if (value < 0) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  std::memset(out + length, ' ', static_cast<size_t>(20 - length));
  out[length] = 0;
  return length;
}

void runAbortSequence(qov::EnvCtx* env, int32_t status) {
  yprrlog(0, status);
  yyesxc(kErrorStatus);
  ypmrlog(kSet, 355);
  yhsabt(env, 1);
  yytabrt(6, 1020);
  std::abort();  // the host's task abort does not come back
}

}  // namespace symtab
