// Spill catalogs: long values go to members of WORK.QOV<session>ST<scope>, read back,
// are deleted, survive a failed rewrite, and a failed write runs the abort sequence.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

namespace fs = std::filesystem;

// Gives the session a small value limit, so that short test texts already spill, and reads the
// member files directly to check what was written.
class SpillTest : public SymbolsTest {
 protected:
  void configure(mh::MacroSettings& s) override {
    // Values above 100 bytes go to a catalog. The session number 15 becomes part of the catalog
    // names, as in QOV15ST2 for scope 2.
    s.max_memory_value = 100;
    s.session_number = 15;
  }
  fs::path memberPath(const char* catalog, const char* name) {
    return fs::path(mh::libraryPath("WORK")) / (std::string(catalog) + ".qovcat") /
           (std::string(name) + ".MSYMTAB");
  }
  // The first record of a member file: its bytes.
  std::string record(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t header = 11 + 8 + 2;  // magic, member type and the description's length
    // A file too short for the fixed header and a length word gives an empty text, which fails the
    // size checks.
    if (all.size() < header + 8) return {};
    uint16_t described = 0;
    std::memcpy(&described, all.data() + header - 2, 2);
    // The description varies in length, so the record's own length word can be found only after
    // adding it.
    header += described;
    uint64_t length = 0;
    std::memcpy(&length, all.data() + header, 8);
    return all.substr(header + 8, length);
  }
};

// Two pushes make scope 2 the innermost, so the local store must land in QOV15ST2.
TEST_F(SpillTest, LongValueSpillsReadsBackAndIsDeleted) {
  push();
  push();
  std::string value(2000, 'v');
  // Different bytes at both ends reveal a value that was shifted or cut.
  value[0] = 'a';
  value[1999] = 'z';
  ASSERT_EQ(put("X", value, 'L'), 1);
  fs::path file = memberPath("QOV15ST2", "X");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(state()->scope_array[2].variable_count, 0);  // not in memory
  std::string r = record(file);
  // 8 bytes of flags, 8 of length, the 2000 of the value and 8 zero bytes at the end.
  ASSERT_EQ(r.size(), 2024u);
  uint64_t flags = 0, length = 0;
  std::memcpy(&flags, r.data(), 8);
  std::memcpy(&length, r.data() + 8, 8);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(length, 2000u);
  EXPECT_EQ(r.substr(16, 2000), value);
  EXPECT_EQ(r.substr(2016), std::string(8, '\0'));

  int32_t code = 0;
  EXPECT_EQ(get("X", &code), value);
  // Code 3 is also what a local held in memory gives, so a reader cannot tell that the value was
  // spilled.
  EXPECT_EQ(code, 3);
  // A spilled variable stays spilled when it gets a short value.
  ASSERT_EQ(put("X", "short", 'L'), 1);
  // 16 bytes before the value, 5 for "short" and 8 after it.
  EXPECT_EQ(record(file).size(), 29u);
  EXPECT_EQ(get("X"), "short");
  EXPECT_EQ(del("X"), 1);
  EXPECT_FALSE(fs::exists(file));
  get("X", &code);
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(mh::sessionLog().entries().empty()) << mh::sessionLog().text();
}

// The limit itself is allowed: 100 bytes stay in memory and 101 go to the catalog, which is why
// the count of variables stays at 1 after OVER.
TEST_F(SpillTest, ExactlyTheLimitStaysInMemory) {
  ASSERT_EQ(put("EDGE", std::string(100, 'e')), 1);
  EXPECT_EQ(state()->scope_array[0].variable_count, 1);
  ASSERT_EQ(put("OVER", std::string(101, 'o')), 1);
  EXPECT_EQ(state()->scope_array[0].variable_count, 1);
  EXPECT_TRUE(fs::exists(memberPath("QOV15ST0", "OVER")));
  // A variable that leaves memory for the catalog frees its buffer from the budget.
  ASSERT_EQ(put("EDGE", std::string(150, 'e')), 1);
  // EDGE was the only value held in memory, so the budget goes back to 0.
  EXPECT_EQ(state()->memory_bytes, 0);
  EXPECT_EQ(get("EDGE"), std::string(150, 'e'));
}

// With no budget left even an 8-byte number spills. The record is 16 bytes, the number's 8 and the
// closing 8, which makes 32.
TEST_F(SpillTest, NumbersSpillWhenTheBudgetIsSpent) {
  state()->memory_budget = 0;
  using PutN = int32_t(qov::TaskCtx*, const char*, int32_t, int32_t, char*, double);
  ASSERT_EQ(slot<PutN>(35)(&task, "N", 1, 'N', nullptr, 3.25), 1);
  std::string r = record(memberPath("QOV15ST0", "N"));
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(get("N"), "3.25");
}

// A pop marks the catalog closed but keeps its handle, and the old members may still be on disk. A
// new scope with the same number must not find them: OLD is already unknown before any store, and
// the first spill removes its file.
TEST_F(SpillTest, ReusedScopeNumberEmptiesItsCatalogFirst) {
  push();
  ASSERT_EQ(put("OLD", std::string(500, 'o'), 'L'), 1);
  ASSERT_TRUE(fs::exists(memberPath("QOV15ST1", "OLD")));
  pop();
  EXPECT_EQ(state()->scope_array[1].catalog_open, 0);
  EXPECT_NE(state()->scope_array[1].spill_catalog, nullptr);
  push();
  int32_t code = 0;
  get("OLD", &code);
  EXPECT_EQ(code, -1);
  ASSERT_EQ(put("NEW", std::string(500, 'n'), 'L'), 1);
  EXPECT_FALSE(fs::exists(memberPath("QOV15ST1", "OLD")));
  EXPECT_TRUE(fs::exists(memberPath("QOV15ST1", "NEW")));
}

TEST_F(SpillTest, FailedWriteRunsTheAbortSequenceAndKeepsTheOldValue) {
  std::string first(300, 'f');
  ASSERT_EQ(put("KEPT", first), 1);
  // Set only after the first store has succeeded, so it is the rewrite that fails.
  mh::failCatalogCall("ylmwrit", 1, qov::kCatalogIo);
  mh::TaskEnd ended{};
  // The failed write ends the task instead of returning from put, so the call runs under runTask,
  // which reports -1 and fills in the end code.
  int32_t rc = mh::runTask([&] { return put("KEPT", std::string(400, 's')); }, &ended);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(ended.code, 1020);
  EXPECT_EQ(count(355), 1);
  EXPECT_EQ(mh::hostFacts().error_status, 1012);
  EXPECT_EQ(mh::hostFacts().input_aborts, 1);
  const mh::LogEntry* status = nullptr;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.status == qov::kCatalogIo) status = &e;
  EXPECT_NE(status, nullptr);
  // The member on disk still holds the value stored before; no half-written file.
  fs::path file = memberPath("QOV15ST0", "KEPT");
  // The value starts after the 16 bytes of flags and length.
  EXPECT_EQ(record(file).substr(16, 300), first);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Failures to open a catalog and to read a member both end the step with 1020 and message 355, but
// the message that names the cause differs: 58 for the open, 57 for the read.
TEST_F(SpillTest, FailedCatalogOpenAndDamagedMemberEndTheStep) {
  mh::failCatalogCall("ylopen", 1, qov::kCatalogIo);
  mh::TaskEnd ended{};
  mh::runTask([&] { return put("A", std::string(200, 'a')); }, &ended);
  EXPECT_EQ(ended.code, 1020);
  EXPECT_EQ(count(58), 1);
  EXPECT_EQ(count(355), 1);

  // A new session: a member whose stored length does not fit its record is an I/O error.
  TearDown();
  SetUp();
  ASSERT_EQ(put("B", std::string(200, 'b')), 1);
  fs::path file = memberPath("QOV15ST0", "B");
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(11 + 8 + 8 + 8);
  uint64_t huge = 1u << 30;
  f.write(reinterpret_cast<const char*>(&huge), 8);
  f.close();
  // The log and the end record are reset so that the checks below see the read alone.
  mh::sessionLog().clear();
  ended = {};
  mh::runTask([&] { return static_cast<int32_t>(get("B").size()); }, &ended);
  EXPECT_EQ(ended.code, 1020);
  EXPECT_EQ(count(57), 1);
  EXPECT_EQ(count(355), 1);
}

// The path is kept outside the inner block because the directory is checked again after the
// session has ended.
TEST(Catalogs, WorkIsPrivateAndGoesWithTheSession) {
  std::string work;
  {
    mh::Session s;
    work = mh::libraryPath("WORK");
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
    // Names never escape the library.
    qov::LibraryDescriptor lib{};
    // The libref is a fixed field of 8 bytes filled with blanks, with no terminator.
    std::memcpy(lib.libref, "WORK    ", 8);
    lib.catalog = {5, "../.."};
    lib.mode = 2;
    void* cat = nullptr;
    ASSERT_EQ(reinterpret_cast<hs_type_ylopen*>(s.slots().get(39, 142))(&lib, &cat), 0);
    // Each period and slash is written as a percent code, so "../.." becomes one plain directory
    // name inside WORK.
    EXPECT_TRUE(fs::exists(fs::path(work) / "%2E%2E%2F%2E%2E.qovcat"));
  }
  EXPECT_FALSE(fs::exists(work));
}

}  // namespace
}  // namespace symtest
