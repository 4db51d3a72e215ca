// The cipher of secured macros: the module's slots 53-55 over minihost's "kqeeam" extension
// and "journal" object, AES-256-GCM under MACRO_KEY_FILE, and the key file's checks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/cipher.h"
#include "minihost/kernel/cipher.h"
#include "minihost/kernel/kernel.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

using Eaml = int32_t(qov::EnvCtx*);
using Spcphr = int32_t(qov::EnvCtx*, qov::CipherObject**);

// Each test works with its own temporary folder of key files, and key() points the session at one
// of them. make() creates an object through slot 54, seal() and open() call the object's own
// table, and release() hands it back through the extension. TearDown() then demands zero
// extensions, objects and journals, so a test that forgets to release an object fails there.
class CipherTest : public OpenCodeTest {
 protected:
  CipherTest() {
    char tmpl[] = "/tmp/qovkeyXXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
  }
  ~CipherTest() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty()) (void)std::system(cmd.c_str());
  }
  void TearDown() override {
    // The base teardown comes first because the counts below must show what is left after it,
    // including an extension a test left loaded.
    OpenCodeTest::TearDown();
    // Tests withdraw these names to make a load fail; passing false puts them back for the next
    // test.
    mh::withdrawKernelName(U"kqeeam", false);
    mh::withdrawKernelName(U"journal", false);
    mh::CipherCounts c = mh::cipherCounts();
    EXPECT_EQ(c.extensions, 0);
    EXPECT_EQ(c.objects, 0);
    EXPECT_EQ(c.journals, 0);
  }
  // Writes a key file with the given bytes and mode and names it in MACRO_KEY_FILE.
  std::string key(const std::string& bytes, mode_t mode = 0600, const std::string& name = "key") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // chmod sets the mode exactly, whatever the umask gave a new file or an earlier call left on
    // an existing one.
    chmod(path.c_str(), mode);
    session_->options().setText("MACRO_KEY_FILE", 0, path);
    return path;
  }
  qov::EnvCtx* env() { return session_->root().ctx(); }
  qov::CipherObject* make() {
    qov::CipherObject* o = nullptr;
    EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 0);
    return o;
  }
  void release(qov::CipherObject* o) {
    // The extension is looked up in the session state, so this works only while cipher_ext is set,
    // not after slot 55 has cleared it.
    auto* ext = static_cast<qov::CipherExtension*>(state()->cipher_ext);
    ext->ops->release_object(ext, o);
  }
  static std::vector<uint8_t> seal(qov::CipherObject* o, const std::string& text, const std::string& data) {
    std::vector<uint8_t> out(text.size() + qov::kCipherOverhead);
    int64_t n = 0;
    EXPECT_EQ(o->ops->encipher(o, text.data(), static_cast<int64_t>(text.size()), data.data(),
                               static_cast<int64_t>(data.size()), out.data(), static_cast<int64_t>(out.size()), &n),
              0);
    // The sealed length is the text plus a fixed overhead, without padding: 11 characters give 11
    // + kCipherOverhead bytes.
    EXPECT_EQ(n, static_cast<int64_t>(out.size()));
    return out;
  }
  // The deciphered text, or "!" when it is refused (the output is then untouched).
  static std::string open(qov::CipherObject* o, const std::vector<uint8_t>& sealed, const std::string& data) {
    std::string out(sealed.size(), '#');
    int64_t n = -1;
    int32_t rc = o->ops->decipher(o, sealed.data(), static_cast<int64_t>(sealed.size()), data.data(),
                                  static_cast<int64_t>(data.size()), out.data(), static_cast<int64_t>(out.size()), &n);
    // A proper refusal leaves every '#' in place and sets n from -1 to 0. Anything else returns
    // "?", which no test expects, so a partly written output fails.
    if (rc != 0) return out == std::string(sealed.size(), '#') && n == 0 ? "!" : "?";
    return out.substr(0, static_cast<size_t>(n));
  }
  std::string dir_;
};

// 64 hex digits make 32 key bytes; the second half has capital letters so that both cases are
// read.
const std::string kHex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

TEST_F(CipherTest, LoadsOnceAndSealsRecordsBoundToTheirData) {
  key(kHex + "\n");
  ASSERT_EQ(slot<Eaml>(53)(env()), 0);
  void* ext = state()->cipher_ext;
  ASSERT_NE(ext, nullptr);
  ASSERT_NE(state()->cipher_journal, nullptr);
  ASSERT_EQ(slot<Eaml>(53)(env()), 0);  // a second SECURE definition loads nothing again
  EXPECT_EQ(state()->cipher_ext, ext);
  EXPECT_EQ(mh::cipherCounts().extensions, 1);

  qov::CipherObject* w = make();
  qov::CipherObject* r = make();
  ASSERT_TRUE(w && r);
  std::vector<uint8_t> s = seal(w, "SECRET text", "S#3");
  EXPECT_EQ(std::string(s.begin(), s.end()).find("SECRET"), std::string::npos);
  EXPECT_EQ(open(r, s, "S#3"), "SECRET text");
  // An empty text still seals to the overhead bytes and opens as "", which open() keeps apart from
  // the refusal "!".
  EXPECT_EQ(open(r, seal(w, "", "S#4"), "S#4"), "");
  EXPECT_EQ(open(r, s, "S#4"), "!");  // moved to another place
  for (size_t i = 0; i < s.size(); ++i) {  // every flipped byte: nonce, text or tag
    std::vector<uint8_t> d = s;
    d[i] ^= 0x01;
    EXPECT_EQ(open(r, d, "S#3"), "!") << i;
  }
  std::vector<uint8_t> cut(s.begin(), s.end() - 1);
  EXPECT_EQ(open(r, cut, "S#3"), "!");
  EXPECT_EQ(open(r, std::vector<uint8_t>(5), "S#3"), "!");
  EXPECT_NE(seal(w, "same", "d"), seal(w, "same", "d"));  // a fresh nonce each time

  // The extension outlives its objects: released first, the objects still work.
  ASSERT_EQ(slot<Eaml>(55)(env()), 0);
  EXPECT_EQ(state()->cipher_ext, nullptr);
  EXPECT_EQ(state()->cipher_journal, nullptr);
  EXPECT_EQ(open(r, s, "S#3"), "SECRET text");
  // release() would find a null cipher_ext here, so the pointer saved before slot 55 is used.
  auto* x = reinterpret_cast<qov::CipherExtension*>(ext);
  x->ops->release_object(x, w);
  x->ops->release_object(x, r);
  EXPECT_EQ(mh::cipherCounts().extensions, 0);
}

TEST_F(CipherTest, AnotherRunWithTheSameKeyDeciphersAndAnotherKeyDoesNot) {
  std::string raw;
  // The bytes run 0, 7, 14 up to 217, so the key holds a zero byte and values above 127 and has to
  // be taken as 32 raw bytes.
  for (int i = 0; i < 32; ++i) raw.push_back(static_cast<char>(i * 7));
  key(raw);
  qov::CipherObject* w = make();  // no yjeaml first: yjspcphr loads the extension itself
  ASSERT_NE(w, nullptr);
  std::vector<uint8_t> s = seal(w, "plain", "p");
  // release() goes through the current state(), so w is handed back before fresh() starts over.
  release(w);
  fresh();
  std::string hex;
  char b[3];
  for (char c : raw) {
    // Without the cast a byte such as 133 could be a negative char, print as ffffff85 and be cut
    // to "ff" by the three-byte buffer.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
    hex += b;
  }
  key(hex + "\r\n");  // the same key in hex
  qov::CipherObject* r = make();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(open(r, s, "p"), "plain");
  release(r);
  key(kHex);
  // The extension is still loaded from the previous object, yet the new object must use the new
  // file: the key belongs to the object, not to the load.
  r = make();
  EXPECT_EQ(open(r, s, "p"), "!");
  release(r);
}

TEST_F(CipherTest, RefusedKeyFilesNameTheOptionNeverTheKey) {
  struct Case {
    std::string bytes;
    mode_t mode;
  } cases[] = {
      {kHex, 0644},                 // others may read it
      {kHex, 0640},                 // the group may read it
      {kHex.substr(0, 63), 0600},   // short
      {kHex + "\n\n", 0600},        // two line ends
      {kHex + " ", 0600},           // not a line end
      {kHex.substr(0, 62) + "zz", 0600},  // not hex
      {std::string(31, 'k'), 0600},
      {std::string(33, 'k'), 0600},
      {"", 0600},
  };
  for (const Case& c : cases) {
    fresh();
    std::string path = key(c.bytes, c.mode);
    // A non-null start value makes the check below prove that the slot itself clears the pointer
    // on failure.
    qov::CipherObject* o = reinterpret_cast<qov::CipherObject*>(1);
    EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 1) << c.bytes;
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(messages(), std::vector<int>{317});
    std::string log;
    for (const mh::LogEntry& e : mh::sessionLog().entries()) log += e.text + "\n";
    EXPECT_NE(log.find("MACRO_KEY_FILE=" + path), std::string::npos) << log;
    // The empty key has to be skipped: find("") succeeds at position 0 and would look like a
    // leaked key.
    if (c.bytes.size() >= 16) {
      EXPECT_EQ(log.find(c.bytes.substr(0, 16)), std::string::npos);
    }
  }
  // Unset, missing, a folder and a link are refused as well.
  fresh();
  qov::CipherObject* o = nullptr;
  EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 1);
  EXPECT_EQ(count(317), 1);
  // The target is a valid key file with mode 0600, so the link can only be refused for being a
  // link.
  std::string good = key(kHex);
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  for (const std::string& p : {dir_ + "/none", dir_, link}) {
    fresh();
    session_->options().setText("MACRO_KEY_FILE", 0, p);
    EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 1) << p;
    EXPECT_EQ(count(317), 1);
  }
}

TEST_F(CipherTest, MissingExtensionOrJournalFailsWithItsMessages) {
  key(kHex);
  mh::withdrawKernelName(U"kqeeam", true);
  EXPECT_EQ(slot<Eaml>(53)(env()), -1);
  EXPECT_EQ(messages(), std::vector<int>{315});
  qov::CipherObject* o = nullptr;
  EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 1);
  // Slot 54 tries the load again by itself, which adds a second 315 before its own 317. The
  // journal case below follows the same pattern with 316.
  EXPECT_EQ(messages(), (std::vector<int>{315, 315, 317}));
  fresh();
  key(kHex);
  mh::withdrawKernelName(U"journal", true);
  EXPECT_EQ(slot<Eaml>(53)(env()), -1);
  EXPECT_EQ(slot<Spcphr>(54)(env(), &o), 1);
  EXPECT_EQ(messages(), (std::vector<int>{316, 316, 317}));
  EXPECT_EQ(o, nullptr);
  // The extension loaded before the journal failed is released when the environment ends.
}

TEST_F(CipherTest, ParameterBlockOtherThanTheFormatIsRefused) {
  key(kHex);
  qov::CipherObject* o = make();
  ASSERT_NE(o, nullptr);
  const int64_t other[3] = {2, 0, 0};
  EXPECT_EQ(o->ops->set_parameters(o, other, 24), qov::kCipherBadParameters);
  // The contents are right but the size is not: the block is three 8-byte values, 24 bytes, and 16
  // would cover two.
  EXPECT_EQ(o->ops->set_parameters(o, &qov::kCipherFormat, 16), qov::kCipherBadParameters);
  EXPECT_EQ(o->ops->set_parameters(o, &qov::kCipherFormat, 24), 0);
  release(o);
  // Algorithm other than the module's: no object.
  auto* ext = static_cast<qov::CipherExtension*>(state()->cipher_ext);
  const qov::CipherAlgorithm other_alg{U"AES", 3, 0};
  EXPECT_EQ(ext->ops->create(ext, &other_alg, static_cast<qov::CipherJournal*>(state()->cipher_journal)), nullptr);
}

}  // namespace
}  // namespace octest
