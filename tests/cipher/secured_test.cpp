// Secured macros end to end: SECURE enciphers every record after the header in %MEND's
// second pass; a run deciphers them from the image or record by record from the member,
// and a changed, moved or missing byte gives its message and no text.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/catalog.h"
#include "host/cipher.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/kernel/cipher.h"
#include "minihost/macro/macro.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

const std::string kHex = "8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677";

class SecuredTest : public OpenCodeTest {
 protected:
  SecuredTest() {
    char tmpl[] = "/tmp/qovsecXXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
  }
  ~SecuredTest() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty()) (void)std::system(cmd.c_str());
  }
  void useKey(const std::string& hex) {
    std::string path = dir_ + "/key";
    std::ofstream(path, std::ios::trunc) << hex << "\n";
    chmod(path.c_str(), 0600);
    session_->options().setText("MACRO_KEY_FILE", 0, path);
  }
  void TearDown() override {
    OpenCodeTest::TearDown();
    mh::CipherCounts c = mh::cipherCounts();
    EXPECT_EQ(c.objects, 0);
    EXPECT_EQ(c.extensions, 0);
    EXPECT_EQ(c.journals, 0);
  }
  static std::string memberFile(const std::string& name) {
    return mh::libraryPath("WORK") + "/QOVMACR.qovcat/" + name + ".MACRO";
  }
  static std::string bytes(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Offsets of the enciphered records' markers in the member file, in order.
  static std::vector<size_t> markers(const std::string& data) {
    std::string m(reinterpret_cast<const char*>(&qov::kCipheredMarker), 4);
    std::vector<size_t> at;
    for (size_t p = data.find(m); p != std::string::npos; p = data.find(m, p + 1)) at.push_back(p);
    return at;
  }
  std::string dir_;
};

TEST_F(SecuredTest, RunsFromTheImageAndFromTheMemberNeverStoredInTheClear) {
  for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
    fresh();
    useKey(kHex);
    state()->image_limit = limit;
    std::string out = run("%macro s(a) / secure; SECRET &a %if &a = 1 %then one; %else other; %mend; %s(1) %s(2)");
    EXPECT_NE(out.find("SECRET 1"), std::string::npos) << out;
    EXPECT_NE(out.find("one"), std::string::npos);
    EXPECT_NE(out.find("SECRET 2 other"), std::string::npos) << out;
    EXPECT_TRUE(messages().empty());
    std::string data = bytes(memberFile("S"));
    EXPECT_EQ(data.find("SECRET"), std::string::npos);
    EXPECT_EQ(data.find("other"), std::string::npos);
    EXPECT_GE(markers(data).size(), 4u);  // the records and the index
    // The listing of compiled entries shows the header only.
    std::vector<mh::MemberRecords> ms;
    mh::readMembers("WORK", "QOVMACR", "MACRO", &ms);
    ASSERT_EQ(ms.size(), 1u);
  }
}

TEST_F(SecuredTest, ChangedMovedOrCutRecordsGiveTheirMessage) {
  struct Case {
    int64_t limit;
    int record;  // the k-th enciphered record; -1 the index
    int message;
  } cases[] = {
      {1 << 20, 0, 320}, {1 << 20, 1, 320}, {1 << 20, -1, 373},  // the image load
      {0, 0, 320},                                               // the first instruction
      {0, 1, 320},                                               // a fetched record
  };
  for (const Case& c : cases) {
    fresh();
    useKey(kHex);
    run("%macro s / secure; SECRET %mend;");
    std::string file = memberFile("S");
    std::string data = bytes(file);
    std::vector<size_t> at = markers(data);
    ASSERT_GE(at.size(), 3u);
    size_t p = c.record < 0 ? at.back() : at[static_cast<size_t>(c.record)];
    data[p + 4 + 13] ^= 0x20;  // a byte of the ciphertext (or the tag of a short record)
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    mh::sessionLog().clear();
    state()->image_limit = c.limit;
    std::string out = run("%s");
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << c.record;
    EXPECT_EQ(count(c.message), 1) << c.limit << " " << c.record;
  }
  // Record by record, with a call whose "(" test looks ahead into the secured macro: a
  // flipped byte in any of its records gives 157/320 once.
  for (size_t k = 0;; ++k) {
    fresh();
    useKey(kHex);
    run("%macro t(a); T&a %mend;\n%macro s / secure;\n%t\n%let x = 1;\nSECRET\n%mend;");
    std::string file = memberFile("S");
    std::string data = bytes(file);
    std::vector<size_t> at = markers(data);
    if (k + 1 >= at.size()) break;  // the last marker is the index's
    data[at[k] + 4 + 13] ^= 0x20;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    mh::sessionLog().clear();
    state()->image_limit = 0;
    run("%s");
    EXPECT_EQ(count(320), 1) << k;
  }
  // Two records of one length swapped: each is bound to its place.
  fresh();
  useKey(kHex);
  run("%macro s / secure; %put SECRET; %put SECRET; %mend;");
  std::string data = bytes(memberFile("S"));
  std::vector<size_t> at = markers(data);
  size_t i = 0, j = 0;
  for (size_t x = 0; x + 1 < at.size() && !j; ++x)
    for (size_t y = x + 1; y + 1 < at.size() && !j; ++y)
      if (at[x + 1] - at[x] == at[y + 1] - at[y]) i = x, j = y;
  ASSERT_NE(j, 0u);
  size_t l = at[i + 1] - at[i];
  std::string a = data.substr(at[i], l), b = data.substr(at[j], l);
  data.replace(at[i], l, b);
  data.replace(at[j], l, a);
  std::ofstream(memberFile("S"), std::ios::binary | std::ios::trunc) << data;
  mh::sessionLog().clear();
  run("%s");
  EXPECT_EQ(count(320), 1);
  for (const std::string& line : lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos);
  // Another key.
  fresh();
  useKey(kHex);
  run("%macro s / secure; SECRET %mend;");
  useKey(std::string(64, 'a'));
  mh::sessionLog().clear();
  EXPECT_EQ(run("%s").find("SECRET"), std::string::npos);
  EXPECT_EQ(count(320), 1);
}

// Every catalog call of a secured definition failed in turn: no file of WORK ever holds the
// text (the first pass is kept in memory, the second is enciphered).
TEST_F(SecuredTest, FailedCatalogCallsLeaveNoTextInAnyFile) {
  for (const char* service : {"ylmrenm", "ylmwrit", "ylmclos", "ylmdel", "ylmopen", "ylmread"}) {
    for (int n = 1; n <= 4; ++n) {
      fresh();
      useKey(kHex);
      mh::failCatalogCall(service, n, qov::kCatalogIo);
      run("%macro s / secure; SECRET %mend;");
      mh::failCatalogCall(service, 0, 0);
      std::error_code ec;
      for (const auto& e : std::filesystem::recursive_directory_iterator(mh::libraryPath("WORK"), ec))
        if (e.is_regular_file()) EXPECT_EQ(bytes(e.path().string()).find("SECRET"), std::string::npos) << service << n;
    }
  }
}

// STORE: its refusals, then a stored secured macro run by a later session of the library.
TEST_F(SecuredTest, StoredMacrosAreKeptInTheLibraryAndRunLater) {
  std::string lib = dir_ + "/lib";
  ASSERT_TRUE(std::filesystem::create_directory(lib));
  struct Case {
    double search;
    const char* libref;
    int message;
  } cases[] = {{0, "mylib", 193}, {1, "", 202}, {1, "work", 199}, {1, "nolib", 194}};
  for (const Case& c : cases) {
    fresh();
    session_->options().setNumber("STORED_SEARCH", 0, c.search);
    session_->options().setText("STORED_LIBREF", 0, c.libref);
    run("%macro p / store; plain %mend;");
    EXPECT_EQ(count(c.message), 1) << c.libref;
    EXPECT_EQ(count(105), 1);
  }
  auto setup = [&] {
    fresh();
    ASSERT_TRUE(mh::assignLibrary("MYLIB", lib));
    session_->options().setNumber("STORED_SEARCH", 0, 1);
    session_->options().setText("STORED_LIBREF", 0, "mylib");
    useKey(kHex);
  };
  setup();
  run("%macro s / store secure; SECRET %mend; %macro p / store; plain %mend;");
  EXPECT_TRUE(messages().empty());
  std::error_code ec;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(lib, ec))
    if (e.is_regular_file()) {
      ++files;
      EXPECT_EQ(bytes(e.path().string()).find("SECRET"), std::string::npos) << e.path();
    }
  EXPECT_EQ(files, 2);  // S and P; no SYSTEMPC or #SYSTEMP left
  EXPECT_FALSE(std::ifstream(memberFile("S")).good());  // nothing in WORK
  setup();
  EXPECT_EQ(run("%s %p"), "SECRET plain");
  state()->image_limit = 0;
  EXPECT_EQ(run("%s"), "SECRET");
}

// A secured macro does not run where its text would reach the log (inside a %PUT: 157/340)
// or while the scanner refuses secured macros (157/376); either way nothing of it is left.
TEST_F(SecuredTest, RefusedSecuredMacrosEndWithTheirMessage) {
  useKey(kHex);
  std::string out = run("%macro s / secure; SECRET %mend; %put [%s]; %s");
  EXPECT_EQ(messages(), (std::vector<int>{340, 94}));
  EXPECT_NE(out.find("SECRET"), std::string::npos);  // the call outside the %PUT runs
  EXPECT_EQ(state()->secure_running, 0);
  EXPECT_EQ(state()->frame_ring, nullptr);
  mh::sessionLog().clear();
  mh::scan::Scanner& s = prepare("%s after");
  s.scanner().secured_refused = 1;
  out = runPrepared();
  EXPECT_EQ(messages(), (std::vector<int>{376}));
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  EXPECT_EQ(state()->secure_running, 0);
  EXPECT_EQ(state()->frame_ring, nullptr);
}

TEST_F(SecuredTest, NoKeyFailsTheDefinitionAndTheStart) {
  std::string out = run("%macro s / secure; SECRET %mend; %s");
  EXPECT_EQ(out.find("SECRET"), std::string::npos);
  EXPECT_EQ(messages(), (std::vector<int>{317, 162, 355}));  // the second pass fails, nothing stored
  EXPECT_FALSE(std::ifstream(memberFile("S")).good());
  std::string data = bytes(memberFile("S"));
  EXPECT_EQ(data.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace octest
