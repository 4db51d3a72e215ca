// The cipher of secured macros: the kernel extension "kqeeam", the cipher objects it makes
// and the "journal" kernel object made beside it. Operation tables are laid out by byte
// offset; the unused words are the host's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

struct CipherExtension;
struct CipherObject;
struct CipherJournal;

// {wide name, its length in characters, 0}: the algorithm a cipher object is made for.
struct CipherAlgorithm {
  const char32_t* name;
  int64_t length;
  int64_t zero;
};
static_assert(sizeof(CipherAlgorithm) == 24);
inline constexpr char32_t kCipherAlgorithmName[] = U"QOVProprietary";
inline constexpr int64_t kCipherAlgorithmLength = 14;
inline constexpr char32_t kCipherExtensionName[] = U"kqeeam";
inline constexpr char32_t kCipherJournalName[] = U"journal";

// The 24-byte parameter block set on every cipher object: the record format selector. One
// value serves every object of every run (secured macros are deciphered with it).
struct CipherParameters {
  int64_t words[3];
};
static_assert(sizeof(CipherParameters) == 24);
inline constexpr CipherParameters kCipherFormat{{1, 0, 0}};

// The journal's creation parameters: zero except the size and the flags.
struct JournalParameters {
  int64_t r0;     // 0
  int64_t size;   // 8: 8096
  int32_t flags;  // 16: 0x4000000
  int32_t pad20;
  int64_t rest[8];
};
static_assert(sizeof(JournalParameters) == 88 && offsetof(JournalParameters, size) == 8 &&
              offsetof(JournalParameters, flags) == 16);
inline constexpr int64_t kJournalSize = 8096;
inline constexpr int32_t kJournalFlags = 0x4000000;

struct CipherExtensionOps {
  void* r0;
  void* r8;
  void (*release)(CipherExtension* ext);  // 0x10
  void* r18[6];
  CipherObject* (*create)(CipherExtension* ext, const CipherAlgorithm* algorithm,
                          CipherJournal* journal);                   // 0x48
  void (*release_object)(CipherExtension* ext, CipherObject* object);  // 0x50
};
static_assert(offsetof(CipherExtensionOps, release) == 0x10 &&
              offsetof(CipherExtensionOps, create) == 0x48 &&
              offsetof(CipherExtensionOps, release_object) == 0x50);
struct CipherExtension {
  const CipherExtensionOps* ops;
};

// encipher: length bytes of in to nonce, ciphertext and tag (length + kCipherOverhead
// bytes) at out, bound to the associated data; decipher reverses it and answers nonzero
// when the text, its data or the key do not match (nothing is written then).
using CipherFn = int32_t (*)(CipherObject* object, const void* in, int64_t length,
                             const void* data, int64_t data_length, void* out,
                             int64_t capacity, int64_t* out_length);
struct CipherObjectOps {
  void* r0[14];
  CipherFn encipher;  // 0x70
  void* r78;
  CipherFn decipher;  // 0x80
  int32_t (*set_parameters)(CipherObject* object, const void* block, int64_t length);  // 0x88
};
static_assert(offsetof(CipherObjectOps, encipher) == 0x70 &&
              offsetof(CipherObjectOps, decipher) == 0x80 &&
              offsetof(CipherObjectOps, set_parameters) == 0x88);
struct CipherObject {
  void* r0[4];
  const CipherObjectOps* ops;  // 32
};
static_assert(offsetof(CipherObject, ops) == 32);

struct CipherJournalOps {
  void* r0;
  void* r8;
  void (*release)(CipherJournal* journal);  // 0x10
};
static_assert(offsetof(CipherJournalOps, release) == 0x10);
struct CipherJournal {
  const CipherJournalOps* ops;
};

// An enciphered record: the marker (never an opcode), the 12-byte nonce, the ciphertext and
// the 16-byte tag.
inline constexpr int32_t kCipheredMarker = 0x43495048;
inline constexpr int64_t kCipherNonce = 12, kCipherTag = 16;
inline constexpr int64_t kCipherOverhead = kCipherNonce + kCipherTag;
inline constexpr int64_t kCipheredRecordOverhead = 4 + kCipherOverhead;

// What the parameter block refusal answers.
inline constexpr int32_t kCipherBadParameters = static_cast<int32_t>(0x803fc320);
inline constexpr int32_t kCipherMismatch = static_cast<int32_t>(0x803fc321);

}  // namespace qov
