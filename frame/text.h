// The support library's fixed-width text routines, compiled into every module and called
// directly (never through the host). Texts are a pointer and a signed 32-bit length, bytes
// compare unsigned, and a shorter text compares as if blank-padded to the longer. A
// negative field width names a NUL-terminated field whose capacity is ~width.
#pragma once
#include <cstdint>

extern "C" {

// Comparison. wzstcom/wzstcmn: 0 when equal, else +-(1-based position of the first
// difference), negative when a is below b there; a null text counts as length 0.
int32_t wzstcom(const char* a, int32_t alen, const char* b, int32_t blen);
int32_t wzstcmn(const char* a, int32_t alen, const char* b, int32_t blen);  // case-blind
// 1 when equal without regard to case; texts of different lengths are never equal.
int32_t wzsteqn(const char* a, int32_t alen, const char* b, int32_t blen);
// 0 when n bytes are equal without regard to case, else a's translated byte minus b's.
int32_t wzbcup(const char* a, const char* b, int32_t n);

// Moving and building. All return the number of bytes copied (padding and NUL excluded).
int32_t wzstmov(const char* src, int32_t slen, char* dst, int32_t width);
int32_t vzmp(const char* src, int32_t slen, char* dst, int32_t width);
// Joins count (const char* text, int32_t length) pairs; separator is a byte or -1.
int32_t wzstcat(char* dst, int32_t width, int32_t separator, int32_t count, ...);
// Decimal text of value, no sign for positive values, no NUL; returns 1 to 11.
int32_t wzcichr(int32_t value, char* out);

// Searching: 0-based indexes, -1 when absent.
int32_t wzstlen(const char* text);
int32_t wzstrip(const char* text, int32_t len);
int32_t wzstpos(const char* text, int32_t len, int32_t byte);
int32_t wzstcsp(const char* text, int32_t len, const char* set, int32_t setlen);
int32_t wzstndx(const char* text, int32_t len, const char* pattern, int32_t plen);

// Rewriting in place.
void wzstrns(char* text, int32_t len, const char* tolist, const char* fromlist, int32_t listlen);
void vzttl(char* text, int32_t len, int32_t newbyte, int32_t oldbyte);
// Removes the enclosing quotes and undoubles inner ones; NUL-terminates; returns the length.
int32_t wzstrpq(char* text, int32_t len);
// Translates through session table 0 to 4 (2 upper case); kBadTable for another number.
int32_t wztxxlt(int32_t table, const char* src, char* dst, int32_t len);

// Binary search of count names stride bytes apart, sorted in wzstcom order; width < 0:
// NUL-terminated names. Index of the equal name, or -(insertion place) - 1.
int32_t zlkupc2(const char* text, int32_t len, const void* table, int32_t count, int32_t width,
                int32_t stride);

}  // extern "C"
