// Number-text conversions that several service families share: decimal text to a double
// (behind yfxin, wzifmn and the numeric informat), decimal text to a 64-bit integer (wzrmchr,
// which wzrlchr also uses), the informats (which the template scanner's literals use), a double
// to text (yfxpn, which zfmt also uses) and the missing value.
#pragma once
#include <bit>
#include <cstdint>

#include "host/gcb.h"
#include "host/status.h"

namespace mh {

using qov::kNotANumber;
inline double missingValue() { return std::bit_cast<double>(0xFFFFFE0000000000ull); }
// Any of the missing values (".", "._", ".A" to ".Z"): the top 16 bits all set.
inline bool isMissingValue(double d) { return (std::bit_cast<uint64_t>(d) >> 48) == 0xFFFF; }

// Decimal text (blanks around it, "." or nothing for the missing value) to a double:
// 0, kNotANumber, or kNumberTooLarge (an underflow reads as 0).
int32_t parseNumber(const char* text, int32_t length, double* value);
// Leading blanks, an optional sign and digits to an int64; *used counts the characters read.
// 0, kNotANumber, or kNumberTooLarge (with *value at the limit).
int32_t wzrmchr(const char* text, int32_t length, int32_t mode, int64_t* value, int32_t* used);
// The whole text (blanks around it) as an int64; a text that is not one answers 0x80002001.
int32_t wzrlchr(const char* text, int32_t length, int32_t mode, int64_t* value);
// The whole text as a double; a text that is no number answers 0x80002001 and the missing value.
int32_t yfxin(const char* text, int32_t length, double* value);
// The informat named (numeric "", DATE, TIME, DATETIME) as a handle for yfxbin; kNotFound else.
int32_t yfrname(qov::EnvCtx* env, const char* name, int32_t length, int32_t kind,
                void** description, void** handle);
// A function ('u'), CALL routine ('b') or format applier ('U', PUTN or PUTC) of the function
// library (functions/library.cpp): its handle and description, or kNotFound.
int32_t findFunction(const char* name, int32_t length, int32_t kind, void** description,
                     void** handle);
// The text through that informat: 0 and its value, or kNotANumber and the missing value.
int32_t yfxbin(void* informat, const char* text, int32_t width, double* value);
// The number right-justified in width characters of out (format 99: the shortest text).
int32_t yfxpn(double value, int32_t width, int32_t decimals, int32_t format, char* out);

}  // namespace mh
