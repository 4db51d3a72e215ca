// Byte-scan helpers that bootprep shares with the macro processor (vzatl), and the clamp of
// a numeric option value to int32 that its option readers use.
#include "sup/init.h"

int32_t vzatl(char c, const char* buffer, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (buffer[i] != c) return 0;
  return 1;
}

namespace sup {

int32_t truncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace sup
