// Enciphered records of secured macros. A record is stored as the marker, the nonce, the
// ciphertext and the tag; the associated data binds it to its macro and its place: the
// marker, the macro's name (upper case, zero padded), the record's position (instruction
// number; N for MI_INDEX; N + 1 + k for the k-th MI_SOURCE), the compile date and the
// release stamp. A record moved, taken from another macro or changed does not decipher.
#pragma once
#include <cstdint>
#include <cstring>

#include "host/cipher.h"
#include "host/macro_records.h"

namespace oc {

inline constexpr int64_t kCipherDataLength = 4 + 2 + 32 + 8 + 8 + 8;

inline void cipherData(const char* name, int32_t name_length, int64_t position, int64_t compile_date,
                       const char stamp[8], uint8_t out[kCipherDataLength]) {
  std::memset(out, 0, kCipherDataLength);
  std::memcpy(out, &qov::kCipheredMarker, 4);
  uint16_t n = 0;
  while (name_length > 0 && name[name_length - 1] == ' ') --name_length;
  for (; n < name_length && n < 32; ++n) {
    char c = name[n];
    out[6 + n] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  std::memcpy(out + 4, &n, 2);
  std::memcpy(out + 38, &position, 8);
  std::memcpy(out + 46, &compile_date, 8);
  std::memcpy(out + 54, stamp, 8);
}

// Enciphers length bytes into out (length + kCipheredRecordOverhead bytes): 0 or the code.
inline int32_t sealRecord(qov::CipherObject* c, const uint8_t data[kCipherDataLength], const void* record,
                          int64_t length, uint8_t* out, int64_t* out_length) {
  std::memcpy(out, &qov::kCipheredMarker, 4);
  int64_t n = 0;
  int32_t rc = c->ops->encipher(c, record, length, data, kCipherDataLength, out + 4,
                                length + qov::kCipherOverhead, &n);
  *out_length = rc == 0 ? n + 4 : 0;
  return rc;
}

// Deciphers a stored record in place; its length becomes the text's. 0 or the code.
inline int32_t openRecord(qov::CipherObject* c, const uint8_t data[kCipherDataLength], void* record,
                          int64_t* length) {
  auto* r = static_cast<uint8_t*>(record);
  int32_t marker = 0;
  if (*length < qov::kCipheredRecordOverhead) return qov::kCipherMismatch;
  std::memcpy(&marker, r, 4);
  if (marker != qov::kCipheredMarker) return qov::kCipherMismatch;
  int64_t n = 0;
  int32_t rc = c->ops->decipher(c, r + 4, *length - 4, data, kCipherDataLength, r, *length - 4, &n);
  if (rc == 0) *length = n;
  return rc;
}

}  // namespace oc
