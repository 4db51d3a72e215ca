// Base64 (RFC 4648 alphabet) both ways. Encoding takes twelve bits per table look-up;
// decoding takes four alphabet characters at a time on its fast path and falls back to
// one character at a time for blanks, line breaks, padding and bad bytes.
#include <array>
#include <cstring>

#include "bridge/bridge.h"

namespace {

constexpr char base64tab[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> makeIndex() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(base64tab[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr std::array<uint8_t, 256> base64idx = makeIndex();

// Two output characters for every 12-bit value.
struct PairTable {
  char pairs[4096][2];
};
constexpr PairTable makePairs() {
  PairTable p{};
  for (int i = 0; i < 4096; ++i) {
    p.pairs[i][0] = base64tab[i >> 6];
    p.pairs[i][1] = base64tab[i & 63];
  }
  return p;
}
constexpr PairTable kPairs = makePairs();

constexpr bool isSkipped(unsigned char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

inline void encodeGroup(const unsigned char* s, char* d) {
  uint32_t v = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
  std::memcpy(d, kPairs.pairs[v >> 12], 2);
  std::memcpy(d + 2, kPairs.pairs[v & 0xFFF], 2);
}

}  // namespace

int32_t encode_base64(const unsigned char* data, int64_t n, char* out, int64_t size,
                      int64_t* length, int32_t line_breaks) {
  if (!data || !out || !length || n < 0) return -1;
  // Groups, characters and the size needed, without overflow.
  uint64_t groups = static_cast<uint64_t>(n) / 3 + (n % 3 != 0);
  if (groups > (UINT64_MAX / 8)) return -1;
  uint64_t chars = 4 * groups;
  uint64_t need = line_breaks ? chars + chars / 76 + 2 : chars;
  if (size < 0 || static_cast<uint64_t>(size) < need) return -1;

  const unsigned char* s = data;
  char* d = out;
  int64_t full = n / 3;
  if (line_breaks) {
    while (full >= 19) {
      for (int g = 0; g < 19; ++g, s += 3, d += 4) encodeGroup(s, d);
      *d++ = '\n';
      full -= 19;
    }
  }
  for (; full > 0; --full, s += 3, d += 4) encodeGroup(s, d);
  int64_t rest = n % 3;
  if (rest) {
    uint32_t v = uint32_t{s[0]} << 16;
    if (rest == 2) v |= uint32_t{s[1]} << 8;
    d[0] = base64tab[v >> 18];
    d[1] = base64tab[(v >> 12) & 63];
    d[2] = rest == 2 ? base64tab[(v >> 6) & 63] : '=';
    d[3] = '=';
    d += 4;
  }
  if (line_breaks) {
    *d++ = '\n';
    *d = '\0';
  }
  *length = d - out;
  return 0;
}

// Reads the quanta of a text. The last quantum may be short (RFC 4648 unpadded) or padded;
// once it ends, only blanks and line breaks may follow. The bytes of every quantum that fit
// stay written and counted whatever the result.
int32_t decode_base64(const char* text, int64_t n, unsigned char* out, int64_t size,
                      int64_t* length) {
  if (!text || !out || !length || n < 0 || size < 0) return -1;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int64_t i = 0, w = 0;
  bool bad = false;
  auto finish = [&](int32_t rc) {
    *length = w;
    return bad ? -1 : rc;
  };
  for (;;) {
    // Fast path: four alphabet characters in a row.
    while (n - i >= 4 && size - w >= 3) {
      uint32_t a = base64idx[s[i]], b = base64idx[s[i + 1]], c = base64idx[s[i + 2]],
               e = base64idx[s[i + 3]];
      if ((a | b | c | e) & 0xC0) break;
      uint32_t v = (a << 18) | (b << 12) | (c << 6) | e;
      out[w] = static_cast<unsigned char>(v >> 16);
      out[w + 1] = static_cast<unsigned char>(v >> 8);
      out[w + 2] = static_cast<unsigned char>(v);
      i += 4;
      w += 3;
    }
    // Slow path: gather one quantum of up to four characters ('=' included).
    unsigned char q[4];
    int k = 0;
    while (k < 4 && i < n) {
      unsigned char ch = s[i++];
      if (base64idx[ch] != 255 || ch == '=') q[k++] = ch;
      else if (!isSkipped(ch)) bad = true;
    }
    if (k == 0) return finish(0);
    int alpha = 0;
    while (alpha < k && q[alpha] != '=') ++alpha;
    if (alpha == 4) {
      if (size - w < 3) return finish(-1);
      uint32_t v = (uint32_t{base64idx[q[0]]} << 18) | (uint32_t{base64idx[q[1]]} << 12) |
                   (uint32_t{base64idx[q[2]]} << 6) | base64idx[q[3]];
      out[w] = static_cast<unsigned char>(v >> 16);
      out[w + 1] = static_cast<unsigned char>(v >> 8);
      out[w + 2] = static_cast<unsigned char>(v);
      w += 3;
      continue;
    }
    // The last quantum: alpha alphabet characters, then padding or the end of the text.
    int bytes = alpha >= 2 ? alpha - 1 : 0;
    if (alpha == 1) bad = true;  // a lone character carries no whole byte
    for (int j = alpha; j < k; ++j)
      if (q[j] != '=') bad = true;  // an alphabet character after the padding
    // Padding after data must complete the quantum: "xx==" or "xxx="; "xx=" is damaged.
    if (alpha >= 2 && alpha < k && k < 4) bad = true;
    if (bytes) {
      if (size - w < bytes) return finish(-1);
      uint32_t v = (uint32_t{base64idx[q[0]]} << 18) | (uint32_t{base64idx[q[1]]} << 12) |
                   (bytes == 2 ? uint32_t{base64idx[q[2]]} << 6 : 0);
      out[w++] = static_cast<unsigned char>(v >> 16);
      if (bytes == 2) out[w++] = static_cast<unsigned char>(v >> 8);
    }
    // Nothing but blanks and line breaks may follow the last quantum.
    for (; i < n; ++i)
      if (!isSkipped(s[i])) {
        bad = true;
        break;
      }
    return finish(0);
  }
}
