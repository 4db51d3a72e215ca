// Encoding ids of the session and of the kernel's converter factory. 20 and 28 are the
// host's (UTF-8, UTF-32); Latin-1 has an id of ours.
#pragma once
#include <cstdint>

namespace qov {

inline constexpr int32_t kEncodingUtf8 = 20;
inline constexpr int32_t kEncodingUtf32 = 28;
inline constexpr int32_t kEncodingLatin1 = 1001;

struct EncodingRow {
  int32_t id;
  const char* name;
};
inline constexpr EncodingRow kEncodings[] = {
    {kEncodingUtf8, "utf-8"},
    {kEncodingUtf32, "utf-32"},
    {kEncodingLatin1, "latin1"},
};

inline constexpr bool knownEncoding(int32_t id) {
  for (const EncodingRow& r : kEncodings)
    if (r.id == id) return true;
  return false;
}

}  // namespace qov
