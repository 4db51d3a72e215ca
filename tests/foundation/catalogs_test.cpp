// minihost's catalog services as the macro compiler uses them: descriptions kept in the
// member file (version 1 files still read), the member information items, reads at the end
// and of over-long records, update in place, and renames that refuse an open writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "host/catalog.h"
#include "host/services.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/macro_stmt/macro_stmt.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace {

namespace fs = std::filesystem;

// Looks the service up in the current session's slot table at each call, so a session must exist
// by then. The cast is unchecked: F has to be the signature that belongs to this vector and slot.
template <typename F>
F* service(int vec, int slot) {
  return reinterpret_cast<F*>(mh::Session::current().slots().get(vec, slot));
}
// Pastes the name into three identifiers, so SVC(ylmread) becomes
// service<hs_type_ylmread>(hs_vec_ylmread, hs_slot_ylmread), which keeps signature, vector and
// slot together.
#define SVC(name) service<hs_type_##name>(hs_vec_##name, hs_slot_##name)

// Gives a test its own session with the catalog WORK.QOVMACR opened for update. The handle in
// catalog_ goes into the descriptors made by describe(), which write(), open() and readAll() build
// on.
class CatalogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<mh::Session>(mh::SessionConfig{});
    qov::CountedText name{7, "QOVMACR"};
    ASSERT_EQ(SVC(yjcatop)(nullptr, "WORK    ", &name, qov::kCatalogUpdate, &catalog_), 0);
  }
  void TearDown() override { session_.reset(); }

  // Makes a zeroed descriptor for a MACRO member. The name is counted and blank-padded to 32
  // bytes, the type is blank-padded to 8. Lengths are not checked here, so a caller must keep the
  // name and the description within their fields.
  qov::MemberDescriptor describe(const char* name, int32_t mode, const char* des = "") {
    qov::MemberDescriptor md{};
    md.catalog = catalog_;
    md.name.length = static_cast<uint16_t>(std::strlen(name));
    // The blanks go in first; filling after the copy would wipe out the name.
    std::memset(md.name.text, ' ', 32);
    std::memcpy(md.name.text, name, md.name.length);
    std::memcpy(md.type, "MACRO   ", 8);
    md.open_mode = mode;
    md.description_length = static_cast<uint16_t>(std::strlen(des));
    std::memcpy(md.description, des, md.description_length);
    return md;
  }
  // Creates or replaces a member by open, one write per record, and close. A failed ASSERT leaves
  // this helper but not the calling test, which then goes on and fails at its own checks.
  void write(const char* name, std::initializer_list<std::string> records, const char* des = "") {
    qov::MemberDescriptor md = describe(name, qov::kOpenCreate, des);
    void* h = nullptr;
    ASSERT_EQ(SVC(ylmopen)(&md, &h, nullptr), 0);
    for (const std::string& r : records) {
      // The record descriptor points at the bytes of r rather than holding them, and r outlives
      // the write below. The explicit length lets an empty record be written.
      qov::RecordDescriptor rd{r.data(), static_cast<int64_t>(r.size()), qov::kMacroRecordType};
      ASSERT_EQ(SVC(ylmwrit)(h, &rd), 0);
    }
    ASSERT_EQ(SVC(ylmclos)(h), 0);
  }
  void* open(const char* name, int32_t mode = qov::kOpenRead) {
    qov::MemberDescriptor md = describe(name, mode);
    void* h = nullptr;
    // A function that returns a value cannot use ASSERT, so a failed open is recorded and h goes
    // back to the caller as it stands, null unless the service set it.
    EXPECT_EQ(SVC(ylmopen)(&md, &h, nullptr), 0);
    return h;
  }
  // Joins the records with "|" after each, so boundaries and empty records show: "two" and "2"
  // give "two|2|". The loop stops at the first nonzero status, be it the end or a record longer
  // than the 64-byte buffer, so test records must stay within 64 bytes.
  std::string readAll(const char* name) {
    void* h = open(name);
    std::string all;
    char buf[64];
    int64_t n = 0;
    while (SVC(ylmread)(h, buf, sizeof buf, &n) == 0) all += std::string(buf, n) + "|";
    SVC(ylmclos)(h);
    return all;
  }

  std::unique_ptr<mh::Session> session_;
  void* catalog_ = nullptr;
};

TEST_F(CatalogsTest, InformationItemsAndReads) {
  // The record lengths 3, 5 and 0 give the values asked for below: the largest is 5, the count is
  // 3, and the next length is 3 while nothing has been read.
  write("M", {"abc", "defgh", ""}, "a description");
  void* h = open("M");
  int64_t v = 0;
  EXPECT_EQ(SVC(ylminfo)(h, qov::kInfoLargest, &v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(SVC(ylminfo)(h, qov::kInfoCount, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(SVC(ylminfo)(h, qov::kInfoNextLength, &v), 0);
  EXPECT_EQ(v, 3);
  qov::MemberDescription d{};
  // The item's output parameter is typed int64_t*, but for the description the service fills a
  // whole MemberDescription, hence the cast.
  EXPECT_EQ(SVC(ylminfo)(h, qov::kInfoDescription, reinterpret_cast<int64_t*>(&d)), 0);
  EXPECT_EQ(std::string(d.text, d.length), "a description");
  // Four bytes hold "abc" but not "defgh", so the second read must be refused.
  char buf[4];
  int64_t n = 0;
  EXPECT_EQ(SVC(ylmread)(h, buf, 4, &n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(SVC(ylmread)(h, buf, 4, &n), qov::kRecordTooLong);  // never cut
  char big[8];
  EXPECT_EQ(SVC(ylmread)(h, big, 8, &n), 0);  // the position stayed
  EXPECT_EQ(std::string(big, n), "defgh");
  // An empty record is a successful read of length 0, which keeps it apart from the end, reported
  // by status 1.
  EXPECT_EQ(SVC(ylmread)(h, big, 8, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(SVC(ylmread)(h, big, 8, &n), 1);  // the end
  EXPECT_EQ(SVC(ylmclos)(h), 0);
}

// A member created memory-only never reaches a file; it hides a file of its name until it
// is deleted, and the file is then there again.
TEST_F(CatalogsTest, MemoryOnlyMembersNeverReachAFile) {
  // The file has to exist first, so that there is something for the memory-only member to hide.
  write("M", {"on disk"});
  std::string dir = mh::libraryPath("WORK") + "/QOVMACR.qovcat";
  qov::MemberDescriptor md = describe("M", qov::kOpenCreate, "held");
  md.tail[0] |= qov::kMemberMemoryOnly;
  void* h = nullptr;
  ASSERT_EQ(SVC(ylmopen)(&md, &h, nullptr), 0);
  std::string secret = "SECRET";
  qov::RecordDescriptor rd{secret.data(), 6, qov::kMacroRecordType};
  ASSERT_EQ(SVC(ylmwrit)(h, &rd), 0);
  ASSERT_EQ(SVC(ylmclos)(h), 0);
  EXPECT_EQ(readAll("M"), "SECRET|");
  qov::MemberDescriptor find = describe("M", 0);
  EXPECT_EQ(SVC(ylmfind)(&find), 0);
  // Looks through the whole catalog directory, not just M's own file, so a copy under another name
  // would be found too.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all.find("SECRET"), std::string::npos) << e.path();
  }
  // This delete takes away the memory-only member; the file's record is readable again right after
  // it.
  ASSERT_EQ(SVC(ylmdel)(&find), 0);
  EXPECT_EQ(readAll("M"), "on disk|");
}

// A member file read before is compared with its file once per statement: a change made
// through the services or by a command of the session is seen at once, any other change
// from the next statement on.
TEST_F(CatalogsTest, CachedMembersAreComparedWithTheirFileOncePerStatement) {
  mh::newStatement();
  write("M", {"one"});
  EXPECT_EQ(readAll("M"), "one|");
  fs::path file = fs::path(mh::libraryPath("WORK")) / "QOVMACR.qovcat" / "M.MACRO";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    // Keeps the file image of the "one" version, to be put back later without using the services.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  write("M", {"two", "2"});  // through the services: seen at once
  EXPECT_EQ(readAll("M"), "two|2|");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the next read.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;  // another writer
  EXPECT_EQ(readAll("M"), "two|2|");
  mh::newStatement();
  EXPECT_EQ(readAll("M"), "one|");
  // A command the session runs (%SYSEXEC) may change any file: seen at once.
  write("M", {"three"});
  // This read matters: M has now been compared in the current statement, so seeing "one" below
  // without newStatement() must come from the command.
  EXPECT_EQ(readAll("M"), "three|");
  fs::path saved = file;
  saved += ".one";
  std::ofstream(saved, std::ios::binary) << bytes;
  session_->options().setNumber(mh::kCommandOption, 0, 1);
  int64_t rc = -1;
  std::string command = "cp '" + saved.string() + "' '" + file.string() + "'";
  ASSERT_EQ(SVC(yzoscmd)(nullptr, command.c_str(), &rc), 0);
  // The service's status and the command's own exit status are separate. rc starts at -1, so a
  // service that left it unset would fail here.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readAll("M"), "one|");
  fs::remove(saved);
  fs::remove(file);
  // The file was removed without the services, so a new statement is needed before the open
  // notices.
  mh::newStatement();
  qov::MemberDescriptor md = describe("M", qov::kOpenRead);
  void* h = nullptr;
  EXPECT_EQ(SVC(ylmopen)(&md, &h, nullptr), qov::kMemberNotFound);
}

TEST_F(CatalogsTest, UpdateRewritesAtThePositionOnClose) {
  write("M", {"head", "body"});
  void* h = open("M", qov::kOpenUpdate);
  char buf[16];
  int64_t n = 0;
  ASSERT_EQ(SVC(ylmread)(h, buf, sizeof buf, &n), 0);
  EXPECT_EQ(readAll("M"), "head|body|");  // nothing committed before the close
  // The read moved past "head". Going back to the first record makes the write replace that one
  // and leave "body" alone.
  ASSERT_EQ(SVC(ylmpoin)(h, nullptr, 1), 0);
  qov::RecordDescriptor rd{"HEAD", 4, qov::kMacroRecordType};
  ASSERT_EQ(SVC(ylmwrit)(h, &rd), 0);
  ASSERT_EQ(SVC(ylmclos)(h), 0);
  EXPECT_EQ(readAll("M"), "HEAD|body|");
}

TEST_F(CatalogsTest, RenameReplacesInOneStepAndRefusesAnOpenWriter) {
  write("#SYSTEMP", {"new"});
  write("M", {"old"});
  qov::MemberDescriptor from = describe("#SYSTEMP", 0), to = describe("M", 0);
  qov::MemberDescriptor w = describe("M", qov::kOpenCreate);
  void* writer = nullptr;
  // Opening M for creation makes a writer on the rename's target. The rename is refused while it
  // is open and succeeds once it is closed.
  ASSERT_EQ(SVC(ylmopen)(&w, &writer, nullptr), 0);
  EXPECT_EQ(SVC(ylmrenm)(&from, &to, 0), qov::kCatalogInUse);
  ASSERT_EQ(SVC(ylmclos)(writer), 0);
  EXPECT_EQ(SVC(ylmrenm)(&from, &to, 0), 0);
  EXPECT_EQ(readAll("M"), "new|");
  EXPECT_EQ(SVC(ylmfind)(&from), qov::kMemberNotFound);
}

TEST_F(CatalogsTest, VersionOneFilesAreReadAndDamagedLengthsRefused) {
  fs::path dir = fs::path(mh::libraryPath("WORK")) / "QOVMACR.qovcat";
  // Writes member files directly, around the services, so that old and damaged layouts can be set
  // up.
  auto put = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / (std::string(name) + ".MACRO"), std::ios::binary) << bytes;
  };
  // A record is its length as 8 bytes in the machine's byte order, followed by the data: "one"
  // takes 11 bytes.
  auto rec = [](const std::string& r) {
    uint64_t n = r.size();
    return std::string(reinterpret_cast<const char*>(&n), 8) + r;
  };
  put("OLD", "QOVMEMBER1\nMACRO   " + rec("one") + rec("two"));
  EXPECT_EQ(readAll("OLD"), "one|two|");
  // The length claims 2 to the power 40 bytes where a single byte follows, so the open must report
  // an I/O error rather than believe it.
  uint64_t huge = uint64_t{1} << 40;
  put("BAD", "QOVMEMBER1\nMACRO   " + std::string(reinterpret_cast<const char*>(&huge), 8) + "x");
  qov::MemberDescriptor md = describe("BAD", qov::kOpenRead);
  void* h = nullptr;
  EXPECT_EQ(SVC(ylmopen)(&md, &h, nullptr), qov::kCatalogIo);
  put("BADDES", std::string("QOVMEMBER2\nMACRO   ") + "\xff\x00" + "short");
  md = describe("BADDES", qov::kOpenRead);
  EXPECT_EQ(SVC(ylmopen)(&md, &h, nullptr), qov::kCatalogIo);
}

}  // namespace
