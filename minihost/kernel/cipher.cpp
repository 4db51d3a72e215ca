// The cipher extension "kqeeam" and the "journal" kernel object. A cipher object enciphers
// with AES-256-GCM under the key of the MACRO_KEY_FILE option: a regular file of the user
// with no group or other permission, holding 32 raw bytes or 64 hex digits and at most one
// line end. The key is read when an object is made and wiped when it is released; it is
// never logged. The journal holds nothing. The extension outlives its objects.
#include "minihost/kernel/cipher.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "host/cipher.h"
#include "minihost/kernel/kernel.h"
#include "minihost/log.h"
#include "minihost/session.h"

namespace mh {
namespace {

// Creates cipher and journal objects for the kernel and keeps count of what is still alive.
// Callers hold only the head of each record, and the operations cast it back to the full record. A
// cipher object passes through createCipher, which reads the key, then setParameters, which must
// accept the block before gcm does any work, and finally releaseCipher. Encipher and decipher are
// thin entries into gcm. Each cipher object points to its extension and is counted there, so the
// extension record is deleted only once it is released and its count is zero.
struct Extension {
  qov::CipherExtension head;
  int64_t objects = 0;  // live cipher objects
  bool released = false;
};
// One cipher object with its own copy of the key. The record owns the key bytes, and releaseCipher
// must wipe them before the memory is given back.
struct Cipher {
  qov::CipherObject head;
  Extension* ext;
  unsigned char key[32];
  bool ready = false;  // the parameter block was accepted
};
struct Journal {
  qov::CipherJournal head;
};

// Totals over the whole process, raised where a record is made and lowered where it is deleted;
// cipherCounts hands them out.
int64_t g_live_extensions = 0, g_live_objects = 0, g_live_journals = 0;

// Called after either condition may have become true, so the order of releases does not matter.
// With two live objects, releasing the extension only sets the flag, and the second releaseCipher
// deletes it. The caller must not touch e afterwards.
void dropExtension(Extension* e) {
  if (e->released && e->objects == 0) {
    delete e;
    --g_live_extensions;
  }
}

// Gives 0 to 15 for a digit of either case, or -1 so that the caller can tell a wrong character
// from the digit 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void keyFault(const std::string& path, const char* why) {
  logLine("ERROR: MACRO_KEY_FILE=" + path + ": " + why);
}

// Reads the key of MACRO_KEY_FILE into key; false after a line naming the option and path.
bool readKey(unsigned char key[32]) {
  Option* opt = Session::current().options().byName("MACRO_KEY_FILE");
  std::string path = opt && opt->is_text ? opt->text : "";
  if (path.empty()) {
    logLine("ERROR: MACRO_KEY_FILE is not set; secured macros need a key.");
    return false;
  }
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps open from
  // hanging on a FIFO before the regular-file test can turn it down.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    keyFault(path, "the file cannot be opened.");
    return false;
  }
  // fstat asks the open descriptor, not the path, so the file checked is the same file that is
  // read below.
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const char* why = nullptr;
  // The first failed test sets why, and a set why skips every later step that would use the data.
  // Mask 077 covers the group and other bits: mode 0640 leaves 040 and is refused, mode 0600
  // leaves 0 and passes.
  if (!ok || !S_ISREG(st.st_mode)) why = "not a regular file.";
  else if (st.st_uid != geteuid()) why = "the file belongs to another user.";
  else if (st.st_mode & 077) why = "the file may be read or written by group or others.";
  else if (st.st_size != 32 && (st.st_size < 64 || st.st_size > 66))
    why = "the file must hold 32 bytes or 64 hex digits.";
  unsigned char buf[66];
  ssize_t n = 0;
  if (!why) {
    n = read(fd, buf, sizeof buf);
    // A count that differs from the size fstat gave is refused, so from here on n is 32 or between
    // 64 and 66.
    if (n != st.st_size) why = "the file cannot be read.";
  }
  close(fd);
  if (!why && n == 32) {
    std::memcpy(key, buf, 32);
  } else if (!why) {
    // Whatever follows the 64 digits must be exactly one line end: 65 bytes must end in a line
    // feed, 66 in carriage return and line feed.
    std::string_view rest(reinterpret_cast<char*>(buf) + 64, static_cast<size_t>(n - 64));
    if (!rest.empty() && rest != "\n" && rest != "\r\n") why = "the file must hold 32 bytes or 64 hex digits.";
    // Two digits make one key byte, high half first: "4f" gives 4 * 16 + 15 = 79. The loop stops
    // at the first wrong digit.
    for (int i = 0; !why && i < 32; ++i) {
      int hi = hexValue(static_cast<char>(buf[2 * i])), lo = hexValue(static_cast<char>(buf[2 * i + 1]));
      if (hi < 0 || lo < 0) why = "the file must hold 32 bytes or 64 hex digits.";
      else key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
  }
  // The buffer is wiped on success and failure alike. On failure the key is wiped too, since a
  // wrong digit may have stopped the loop with part of it filled in.
  OPENSSL_cleanse(buf, sizeof buf);
  if (why) {
    OPENSSL_cleanse(key, 32);
    keyFault(path, why);
    return false;
  }
  return true;
}

// AES-256-GCM: out = nonce, ciphertext, tag (encipher) or the text (decipher).
int32_t gcm(Cipher* c, bool encipher, const unsigned char* in, int64_t length,
            const void* data, int64_t data_length, unsigned char* out, int64_t capacity,
            int64_t* out_length) {
  *out_length = 0;
  // Every failure in this function returns the same status with out_length left at 0. Input to
  // decipher must at least hold the nonce and tag.
  if (!c->ready || length < 0 || data_length < 0 || (!encipher && length < qov::kCipherOverhead))
    return qov::kCipherMismatch;
  int64_t text = encipher ? length : length - qov::kCipherOverhead;
  int64_t need = encipher ? length + qov::kCipherOverhead : text;
  // The EVP calls take int lengths, so larger texts are refused before the casts below. The
  // capacity test comes before anything is written to out.
  if (capacity < need || text > INT32_MAX || data_length > INT32_MAX) return qov::kCipherMismatch;
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return qov::kCipherMismatch;
  unsigned char nonce[qov::kCipherNonce];
  const unsigned char* body = in;
  unsigned char* dest = out;
  if (encipher) {
    // A fresh random nonce is drawn for each message, because GCM loses its protection when a
    // nonce repeats under one key. It travels at the front of the output, where decipher finds it.
    if (RAND_bytes(nonce, sizeof nonce) != 1) return qov::kCipherMismatch;
    std::memcpy(out, nonce, sizeof nonce);
    dest = out + qov::kCipherNonce;
  } else {
    std::memcpy(nonce, in, sizeof nonce);
    body = in + qov::kCipherNonce;
  }
  int len = 0;
  // The cipher is chosen first without key or nonce, so that the nonce length can be set before
  // the nonce itself is given.
  bool ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encipher ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, qov::kCipherNonce, nullptr) == 1 &&
            EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, c->key, nonce, encipher ? 1 : 0) == 1;
  // A null output marks these bytes as additional authenticated data: they are covered by the tag
  // but not written out. They must go in before the text, and decipher needs the same bytes.
  if (ok && data_length > 0)
    ok = EVP_CipherUpdate(ctx.get(), nullptr, &len, static_cast<const unsigned char*>(data),
                          static_cast<int>(data_length)) == 1;
  // A decipher writes into a scratch copy first, so a failed tag leaves out untouched.
  std::unique_ptr<unsigned char[]> scratch;
  unsigned char* target = dest;
  if (!encipher) {
    scratch.reset(new unsigned char[static_cast<size_t>(text) + 1]);
    target = scratch.get();
  }
  if (ok && text > 0) ok = EVP_CipherUpdate(ctx.get(), target, &len, body, static_cast<int>(text)) == 1;
  // The expected tag sits right behind the ciphertext and must be set before the final call, which
  // is where decipher compares it.
  if (ok && !encipher) {
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, qov::kCipherTag,
                             const_cast<unsigned char*>(body + text)) == 1;
  }
  int tail = 0;
  if (ok) ok = EVP_CipherFinal_ex(ctx.get(), target + text, &tail) == 1;
  if (ok && encipher)
    ok = EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, qov::kCipherTag, dest + text) == 1;
  // The text reaches out only after the tag matched. The scratch copy is wiped either way, since
  // it holds plain text even when the check failed.
  if (!encipher && scratch) {
    if (ok) std::memcpy(out, scratch.get(), static_cast<size_t>(text));
    OPENSSL_cleanse(scratch.get(), static_cast<size_t>(text));
  }
  if (!ok) return qov::kCipherMismatch;
  *out_length = need;
  return 0;
}

int32_t encipher(qov::CipherObject* o, const void* in, int64_t length, const void* data,
                 int64_t data_length, void* out, int64_t capacity, int64_t* out_length) {
  return gcm(reinterpret_cast<Cipher*>(o), true, static_cast<const unsigned char*>(in), length, data,
             data_length, static_cast<unsigned char*>(out), capacity, out_length);
}
int32_t decipher(qov::CipherObject* o, const void* in, int64_t length, const void* data,
                 int64_t data_length, void* out, int64_t capacity, int64_t* out_length) {
  return gcm(reinterpret_cast<Cipher*>(o), false, static_cast<const unsigned char*>(in), length, data,
             data_length, static_cast<unsigned char*>(out), capacity, out_length);
}
// Accepts only a block equal to the one known format, byte for byte. A refused block leaves ready
// as it was.
int32_t setParameters(qov::CipherObject* o, const void* block, int64_t length) {
  auto* c = reinterpret_cast<Cipher*>(o);
  if (!block || length != 24 || std::memcmp(block, &qov::kCipherFormat, 24) != 0)
    return qov::kCipherBadParameters;
  c->ready = true;
  return 0;
}

const qov::CipherObjectOps kObjectOps = [] {
  qov::CipherObjectOps ops{};
  ops.encipher = encipher;
  ops.decipher = decipher;
  ops.set_parameters = setParameters;
  return ops;
}();

qov::CipherObject* createCipher(qov::CipherExtension* x, const qov::CipherAlgorithm* a,
                                qov::CipherJournal* journal) {
  // The length is compared before the name, so the 14 characters are looked at only when the
  // caller states the expected length. The journal must be present but is not kept.
  auto* e = reinterpret_cast<Extension*>(x);
  if (!e || e->released || !journal || !a || !a->name || a->length != qov::kCipherAlgorithmLength ||
      std::u32string_view(a->name, 14) != std::u32string_view(qov::kCipherAlgorithmName, 14))
    return nullptr;
  auto* c = new Cipher{};
  c->head.ops = &kObjectOps;
  c->ext = e;
  // The counters go up only after the key was read, so a failed creation can delete the record
  // without adjusting them.
  if (!readKey(c->key)) {
    delete c;
    return nullptr;
  }
  ++e->objects;
  ++g_live_objects;
  return &c->head;
}

void releaseCipher(qov::CipherExtension*, qov::CipherObject* o) {
  if (!o) return;
  auto* c = reinterpret_cast<Cipher*>(o);
  // The extension pointer is taken before the object is deleted, and dropExtension comes last
  // because it may free the extension.
  Extension* e = c->ext;
  OPENSSL_cleanse(c->key, sizeof c->key);
  delete c;
  --g_live_objects;
  --e->objects;
  dropExtension(e);
}

void releaseExtension(qov::CipherExtension* x) {
  auto* e = reinterpret_cast<Extension*>(x);
  e->released = true;
  dropExtension(e);
}

const qov::CipherExtensionOps kExtensionOps = [] {
  qov::CipherExtensionOps ops{};
  ops.release = releaseExtension;
  ops.create = createCipher;
  ops.release_object = releaseCipher;
  return ops;
}();

void releaseJournal(qov::CipherJournal* j) {
  delete reinterpret_cast<Journal*>(j);
  --g_live_journals;
}
const qov::CipherJournalOps kJournalOps = [] {
  qov::CipherJournalOps ops{};
  ops.release = releaseJournal;
  return ops;
}();

// The casts between a head pointer and its full record are valid only while the head is the first
// member.
static_assert(offsetof(Extension, head) == 0 && offsetof(Cipher, head) == 0 &&
              offsetof(Journal, head) == 0);

// Each load makes a new extension record, which the caller gives back through release.
const KernelExtension kCipherExtension(U"kqeeam", [](qov::KernelHandle*) -> void* {
  auto* e = new Extension{};
  e->head.ops = &kExtensionOps;
  ++g_live_extensions;
  return &e->head;
});

// Parameters that are missing or have no positive size give no journal.
const KernelObject kJournalObject(U"journal", [](qov::KernelHandle*, void* args) -> void* {
  auto* p = static_cast<const qov::JournalParameters*>(args);
  if (!p || p->size <= 0) return nullptr;
  auto* j = new Journal{};
  j->head.ops = &kJournalOps;
  ++g_live_journals;
  return &j->head;
});

}  // namespace

CipherCounts cipherCounts() { return {g_live_extensions, g_live_objects, g_live_journals}; }

}  // namespace mh
