// Unique identifiers (wzuuicr from getrandom, wzuuits their text), transcoding between the
// session encodings (wztxcod) and environment variables through the kernel's overlay
// (wzosvar).
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/encodings.h"
#include "host/status.h"
#include "minihost/kernel/kernel.h"
#include "minihost/slots.h"

namespace mh {

// Provides four services that return 0 or a status and write into buffers the caller supplies.
// Text results are zero-terminated, and the terminator counts toward the capacity but not toward
// the reported length. Transcoding passes each character through decode to a code point and
// through encode into a string, which is copied out only when complete.
inline constexpr int32_t kNoRandom = qov::st(0x80fe00d1);
inline constexpr int32_t kShortOutput = qov::st(0x80fe00d2);
inline constexpr int32_t kBadEncoding = qov::st(0x80fe00d3);

namespace {
// While set, wzuuicr fails before it asks for random bytes.
bool g_uuid_fails = false;
}
void setUuidFailure(bool on) { g_uuid_fails = on; }

// A version-4 identifier: 16 random bytes with the version and variant bits set.
int32_t wzuuicr(uint8_t* id) {
  if (!id || g_uuid_fails) return kNoRandom;
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop goes on behind those already there.
  // On failure id may be partly filled.
  while (got < 16) {
    ssize_t n = ::getrandom(id + got, 16 - got, 0);
    if (n <= 0) return kNoRandom;
    got += static_cast<size_t>(n);
  }
  // The top four bits of byte 6 become 4 and the top two of byte 8 become binary 10: 0xab turns
  // into 0x4b and 0xff into 0xbf.
  id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);
  return 0;
}

int32_t wzuuits(const uint8_t* id, char* text, int32_t capacity) {
  // 32 digits, 4 hyphens and the terminator make 37.
  if (!id || !text || capacity < 37) return kShortOutput;
  int p = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[p++] = '-';
    // Size 3 leaves room for the terminator snprintf adds, which the next character overwrites.
    p += std::snprintf(text + p, 3, "%02x", id[i]);
  }
  text[p] = 0;
  return 0;
}

namespace {
// Decodes one code point of encoding from text at *i; -1 for a malformed sequence.
int32_t decode(int32_t encoding, const unsigned char* t, int32_t n, int32_t* i) {
  if (encoding == qov::kEncodingLatin1) return t[(*i)++];
  unsigned c = t[(*i)++];
  if (c < 0x80) return static_cast<int32_t>(c);
  // The lead byte tells how many bytes follow; a stray continuation byte gives -1. For C3 A9, more
  // is 1, v starts as 3, and (3 << 6) | 0x29 gives 0xE9.
  int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
  if (more < 0 || *i + more > n) return -1;
  uint32_t v = c & (0x3f >> more);
  for (int k = 0; k < more; ++k) {
    unsigned b = t[(*i)++];
    if ((b & 0xc0) != 0x80) return -1;
    v = (v << 6) | (b & 0x3f);
  }
  return static_cast<int32_t>(v);
}
void encode(int32_t encoding, uint32_t v, std::string* out) {
  if (encoding == qov::kEncodingLatin1) {
    *out += static_cast<char>(v < 256 ? v : '?');
  } else if (v < 0x80) {
    *out += static_cast<char>(v);
  } else if (v < 0x800) {
    *out += static_cast<char>(0xc0 | (v >> 6));
    *out += static_cast<char>(0x80 | (v & 0x3f));
  } else if (v < 0x10000) {
    *out += static_cast<char>(0xe0 | (v >> 12));
    *out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (v & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (v >> 18));
    *out += static_cast<char>(0x80 | ((v >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (v & 0x3f));
  }
}
}  // namespace

// Between UTF-8 (20) and Latin-1 (1001); a character Latin-1 lacks becomes "?".
int32_t wztxcod(int32_t from, int32_t to, const char* text, int32_t length, char* out, int32_t capacity,
                int32_t* out_length) {
  auto ok = [](int32_t e) { return e == qov::kEncodingUtf8 || e == qov::kEncodingLatin1; };
  if (!ok(from) || !ok(to) || !text || length < 0 || !out) return kBadEncoding;
  std::string r;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  // decode moves i forward by at least one byte, so the loop ends. A malformed sequence fails the
  // whole call with out untouched.
  for (int32_t i = 0; i < length;) {
    int32_t v = decode(from, t, length, &i);
    if (v < 0) return kBadEncoding;
    encode(to, static_cast<uint32_t>(v), &r);
  }
  // The result may be longer than the input: the single Latin-1 byte E9 becomes two UTF-8 bytes
  // and needs a capacity of 3.
  if (static_cast<int32_t>(r.size()) + 1 > capacity) return kShortOutput;
  std::memcpy(out, r.c_str(), r.size() + 1);
  if (out_length) *out_length = static_cast<int32_t>(r.size());
  return 0;
}

// An unset variable gives an empty text and status 0 (the callers test the text).
int32_t wzosvar(const char* name, char* buffer, int32_t capacity, int32_t* length) {
  if (!name || !buffer || capacity <= 0) return kShortOutput;
  std::string v = osenvGet(name).value_or("");
  // The value is never cut short: "abc" needs a capacity of 4 and reports length 3.
  if (static_cast<int32_t>(v.size()) + 1 > capacity) return qov::kEnvShortBuffer;
  std::memcpy(buffer, v.c_str(), v.size() + 1);
  if (length) *length = static_cast<int32_t>(v.size());
  return 0;
}

namespace {
const Provider provideIds([](SlotTable& t) {
  MH_PROVIDE(t, wzuuicr);
  MH_PROVIDE(t, wzuuits);
  MH_PROVIDE(t, wztxcod);
  MH_PROVIDE(t, wzosvar);
});
}  // namespace

}  // namespace mh
