// The fixed-width text routines of the support library. Case-blind work uses the session's
// upper-case table; in a multi-byte session it goes to the host's services of vector 4.
// Nothing here allocates.
#include "frame/text.h"

#include <cstdarg>
#include <cstring>

#include "frame/frame.h"
#include "host/services.h"

namespace {

using Byte = unsigned char;

// The cast matters where char is signed: a byte such as 0xE9 would otherwise become a negative
// table index and compare below the blank.
inline Byte at(const char* p, int32_t i) { return static_cast<Byte>(p[i]); }

bool multibyteSession() {
  const qov::GlobalControlBlock* g = qov::gcb();
  return g->encoding && g->encoding->multibyte;
}

// Compares two blank-padded texts, each byte (and the padding blank) taken through map.
template <typename Map>
int32_t comparePadded(const char* a, int32_t alen, const char* b, int32_t blen, Map map) {
  if (!a || alen < 0) alen = 0;
  if (!b || blen < 0) blen = 0;
  const int32_t n = alen > blen ? alen : blen;
  // The padding goes through map as well, so that a missing byte equals a real blank in the other
  // text whatever the table does to blanks.
  const Byte blank = map(' ');
  for (int32_t i = 0; i < n; ++i) {
    Byte x = i < alen ? map(at(a, i)) : blank;
    Byte y = i < blen ? map(at(b, i)) : blank;
    // "ab" against "abc" differs at i = 2, where the blank is below 'c', giving -3; the + 1 keeps
    // a difference at the first byte apart from 0 for equal.
    if (x != y) return x < y ? -(i + 1) : i + 1;
  }
  return 0;
}

}  // namespace

int32_t wzstcom(const char* a, int32_t alen, const char* b, int32_t blen) {
  return comparePadded(a, alen, b, blen, [](Byte c) { return c; });
}

int32_t wzstcmn(const char* a, int32_t alen, const char* b, int32_t blen) {
  if (multibyteSession()) return wzsxcmn(a, alen, b, blen);
  const uint8_t* up = qov::gcb()->upcase;
  return comparePadded(a, alen, b, blen, [up](Byte c) { return up[c]; });
}

int32_t wzsteqn(const char* a, int32_t alen, const char* b, int32_t blen) {
  if (alen != blen) return 0;
  // Equal lengths of 0 or less answer 1 before either pointer is read.
  if (alen <= 0) return 1;
  if (multibyteSession()) return wzsxeqn(a, alen, b, blen);
  return wzbcup(a, b, alen) == 0 ? 1 : 0;
}

// Goes straight to the single-byte table with no look at the session's encoding and no null test;
// wzsteqn settles both the encoding and the common length before calling it.
int32_t wzbcup(const char* a, const char* b, int32_t n) {
  const uint8_t* up = qov::gcb()->upcase;
  for (int32_t i = 0; i < n; ++i) {
    int32_t x = up[at(a, i)], y = up[at(b, i)];
    if (x != y) return x - y;
  }
  return 0;
}

int32_t wzstmov(const char* src, int32_t slen, char* dst, int32_t width) {
  const bool terminated = width < 0;
  // ~width is -width - 1: a width of -9 describes 9 bytes, 8 for text and one for the NUL.
  const int32_t room = terminated ? ~width : width;
  int32_t n = 0;
  if (src && slen > 0) {
    n = slen < room ? slen : room;
    // The text is moved before the padding is written, and with memmove, so src may overlap dst.
    std::memmove(dst, src, static_cast<size_t>(n));
  }
  // A terminated field gets one NUL after the text, a fixed one is filled up: 3 bytes into a width
  // of 5 add two blanks, and 3 is returned.
  if (terminated)
    dst[n] = 0;
  else
    std::memset(dst + n, ' ', static_cast<size_t>(room - n));
  return n;
}

int32_t vzmp(const char* src, int32_t slen, char* dst, int32_t width) {
  return width < 0 ? 0 : wzstmov(src, slen, dst, width);
}

int32_t wzstcat(char* dst, int32_t width, int32_t separator, int32_t count, ...) {
  const bool terminated = width < 0;
  const int32_t room = terminated ? ~width : width;
  int32_t pos = 0;
  va_list ap;
  va_start(ap, count);
  // Stops as soon as the field is full, leaving later pairs unread. The pos < room test also
  // guarantees the place for the separator, after which the text may get no room at all.
  for (int32_t k = 0; k < count && pos < room; ++k) {
    const char* text = va_arg(ap, const char*);
    int32_t len = va_arg(ap, int32_t);
    if (!text || len < 0) len = 0;  // a negative length would copy from before the text
    // An empty text still gets its separator: "ab", "" and "c" joined with '.' give "ab..c", and
    // the returned 5 counts the separators.
    if (k > 0 && separator >= 0) dst[pos++] = static_cast<char>(separator);
    int32_t n = len < room - pos ? len : room - pos;
    if (n > 0) std::memmove(dst + pos, text, static_cast<size_t>(n));
    pos += n;
  }
  va_end(ap);
  if (terminated)
    dst[pos] = 0;
  else
    std::memset(dst + pos, ' ', static_cast<size_t>(room - pos));
  return pos;
}

int32_t wzcichr(int32_t value, char* out) {
  char digits[10];
  int n = 0;
  // Widened first, because -2147483648 has no positive counterpart in 32 bits; its 10 digits just
  // fill the buffer.
  int64_t v = value;
  uint64_t u = static_cast<uint64_t>(v < 0 ? -v : v);
  // Digits come out lowest first and are reversed below; testing at the end gives 0 its one digit.
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int32_t len = 0;
  if (value < 0) out[len++] = '-';
  while (n) out[len++] = digits[--n];
  return len;
}

int32_t wzstlen(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

int32_t wzstrip(const char* text, int32_t len) {
  // A negative length is handed back unchanged, while a null text with a positive length counts as
  // empty.
  if (len <= 0 || !text) return len <= 0 ? len : 0;
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  // Drops blanks eight at a time, then singly: 3 letters and 17 blanks go from 20 to 12 to 4, and
  // the byte loop ends at 3. The bytes of kBlanks are alike, so byte order does not matter.
  while (len >= 8) {
    uint64_t w;
    std::memcpy(&w, text + len - 8, sizeof w);
    if (w != kBlanks) break;
    len -= 8;
  }
  while (len > 0 && text[len - 1] == ' ') --len;
  return len;
}

int32_t wzstpos(const char* text, int32_t len, int32_t byte) {
  if (!text || len <= 0) return -1;
  const void* p = std::memchr(text, static_cast<Byte>(byte), static_cast<size_t>(len));
  return p ? static_cast<int32_t>(static_cast<const char*>(p) - text) : -1;
}

int32_t wzstcsp(const char* text, int32_t len, const char* set, int32_t setlen) {
  if (!text || !set || len <= 0 || setlen <= 0) return -1;
  // Marking the set's bytes first means one pass over each text instead of a search of the set per
  // byte.
  bool in[256] = {};
  for (int32_t i = 0; i < setlen; ++i) in[at(set, i)] = true;
  for (int32_t i = 0; i < len; ++i)
    if (in[at(text, i)]) return i;
  return -1;
}

int32_t wzstndx(const char* text, int32_t len, const char* pattern, int32_t plen) {
  if (plen < 0) plen = wzstlen(pattern);
  // Tested before the null checks, so an empty pattern is found at 0 even in a null or empty text.
  if (plen == 0) return 0;
  if (!text || !pattern || len <= 0 || plen > len) return -1;
  for (int32_t i = 0; i + plen <= len; ++i)
    if (text[i] == pattern[0] && std::memcmp(text + i, pattern, static_cast<size_t>(plen)) == 0)
      return i;
  return -1;
}

void wzstrns(char* text, int32_t len, const char* tolist, const char* fromlist, int32_t listlen) {
  if (!text || !tolist || !fromlist || listlen <= 0) return;
  Byte map[256];
  // Starting from the identity leaves bytes outside the from-list unchanged.
  for (int c = 0; c < 256; ++c) map[c] = static_cast<Byte>(c);
  // Walk the lists backwards so that the first occurrence in the from-list decides.
  for (int32_t i = listlen - 1; i >= 0; --i) map[at(fromlist, i)] = at(tolist, i);
  for (int32_t i = 0; i < len; ++i) text[i] = static_cast<char>(map[at(text, i)]);
}

void vzttl(char* text, int32_t len, int32_t newbyte, int32_t oldbyte) {
  if (!text) return;
  for (int32_t i = 0; i < len; ++i)
    if (at(text, i) == static_cast<Byte>(oldbyte)) text[i] = static_cast<char>(newbyte);
}

int32_t wzstrpq(char* text, int32_t len) {
  if (!text || len <= 0) return 0;
  // Whatever byte comes first is taken as the quote. 'it''s' with its quotes has a len of 7 and
  // becomes it's, returning 4.
  const char quote = text[0];
  int32_t out = 0, i = 1;
  // Stop at the first undoubled quote, or at the end of a text that lacks its closing one.
  for (; i < len; ++i) {
    if (text[i] == quote) {
      if (i + 1 >= len || text[i + 1] != quote) break;
      ++i;
    }
    text[out++] = text[i];
  }
  // out stays below i, as the opening quote was skipped, so this NUL falls within the len bytes
  // even when the closing quote is lacking.
  text[out] = 0;
  if (i < len) text[i] = 0;
  return out;
}

int32_t wztxxlt(int32_t table, const char* src, char* dst, int32_t len) {
  if (table < 0 || table > 4) return qov::kBadTable;
  if (len <= 0) return 0;
  // Tables 0 to 3 go to services in a multi-byte session; table 4 is applied byte by byte in
  // either kind.
  if (table <= 3 && multibyteSession()) {
    int32_t rc = 0;
    if (table == 0) {
      rc = wzsxcch(src, len, dst, len, 1);
    } else if (table == 1) {
      rc = wzsxrch(src, len, dst, len, 1);
    } else {
      // The case services rewrite in place, so the text has to be in dst first.
      if (src != dst) std::memmove(dst, src, static_cast<size_t>(len));
      rc = table == 2 ? wzstrup(dst, len) : wzstrlo(dst, len);
    }
    return rc < 0 ? rc : 0;
  }
  const uint8_t* t = qov::gcb()->xlate[table];
  for (int32_t i = 0; i < len; ++i) dst[i] = static_cast<char>(t[at(src, i)]);
  return 0;
}

int32_t zlkupc2(const char* text, int32_t len, const void* table, int32_t count, int32_t width,
                int32_t stride) {
  const char* base = static_cast<const char*>(table);
  int32_t low = 0, high = count - 1;
  // Names before low sort below the text and names after high sort above it. With duplicates, the
  // index returned is whichever the halving meets first.
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const char* name = base + static_cast<int64_t>(mid) * stride;
    const int32_t c = wzstcom(text, len, name, width >= 0 ? width : wzstlen(name));
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  // low is now the insertion place. Looking up "C" among "B" and "D" ends with low = 1 and returns
  // -2; the extra -1 keeps place 0 distinct from a match at index 0.
  return -low - 1;
}
