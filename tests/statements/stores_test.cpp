// Stored templates patched as a damaged or foreign store would hold them, then dumped with
// `minihost compile --restore NAME --store DIR`: a legend kind or an entry item type out of
// range fails with the internal error naming the unit, an axis id out of range writes no
// "coord", and ellipse Lists of different lengths restore and end the dump with the status of
// the get past the shorter one.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Result = qovtest::CommandRun;

Result run(const std::string& args) {
  std::string err = testing::TempDir() + std::to_string(getpid()) + "_stores.err";
  return qovtest::runCommand(std::string(QOV_MINIHOST) + " " + args + " --module-dir " + QOV_MODULE_DIR, err);
}

class StoresTest : public ::testing::Test {
 protected:
  // Compiles the corpus template into a store of its own; the path of its member.
  fs::path compile(const std::string& stem) {
    store_ = testing::TempDir() + std::to_string(getpid()) + "_stores_" + stem;
    fs::remove_all(store_);
    fs::path tpl = fs::path(QOV_SOURCE_DIR) / "tests/templates/statements" / (stem + ".tpl");
    Result r = run("compile " + tpl.string() + " --store " + store_);
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path member = fs::path(store_) / "TEMPLATES.qovcat" / (upper(stem) + ".TEMPLATE");
    EXPECT_TRUE(fs::exists(member)) << member;
    return member;
  }
  Result dump(const std::string& stem) {
    fs::path sym = fs::path(QOV_SOURCE_DIR) / "tests/templates/statements" / (stem + ".sym");
    return run("compile --restore " + upper(stem) + " --store " + store_ + " --symbols " + sym.string());
  }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Replaces the one occurrence of what (an int16 key, the int16 type 3 and an int32 value)
  // by the same with value; false when it does not occur exactly once.
  static bool patchInt(const fs::path& member, int16_t key, int32_t old_value, int32_t value,
                       std::vector<uint8_t> after = {}) {
    std::string d = readFile(member);
    std::string what(8, '\0');
    std::memcpy(&what[0], &key, 2);
    int16_t type = 3;
    std::memcpy(&what[2], &type, 2);
    std::memcpy(&what[4], &old_value, 4);
    what.append(after.begin(), after.end());
    size_t at = d.find(what);
    if (at == std::string::npos || d.find(what, at + 1) != std::string::npos) return false;
    std::memcpy(&d[at + 4], &value, 4);
    std::ofstream(member, std::ios::binary | std::ios::trunc) << d;
    return true;
  }
  std::string store_;
};

TEST_F(StoresTest, ALegendKindOrItemTypeOutOfRangeFailsNamingTheUnit) {
  fs::path member = compile("legends");
  // The size legend's kind, followed by its names (atom 3418).
  ASSERT_TRUE(patchInt(member, 103, 4, 9, {0x5a, 0x0d}));
  Result r = dump("legends");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("stglgnd"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("212"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("SizeLegend"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TEXT=\"MergedLegend\""), std::string::npos) << r.out;

  member = compile("legends");
  // The SUB item's type (atom 4184).
  ASSERT_TRUE(patchInt(member, 4184, 1, 7));
  r = dump("legends");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("stgntry"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("295"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("\"Sub\""), std::string::npos) << r.out;
}

TEST_F(StoresTest, AnAxisIdOutOfRangeWritesTheAxisWithoutCoord) {
  fs::path member = compile("axes");
  ASSERT_TRUE(patchInt(member, 4071, 8, 12));
  Result r = dump("axes");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string golden = readFile(fs::path(QOV_SOURCE_DIR) / "tests/golden/statements/axes.events");
  size_t at = golden.find("  coord=\"Row2\"\n");
  ASSERT_NE(at, std::string::npos);
  golden.erase(at, std::strlen("  coord=\"Row2\"\n"));
  size_t events = r.out.find("\nevents\n");
  ASSERT_NE(events, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(events + 8), golden);
}

// The matrix's slope List (the fifth of its seven Lists after the tag 3516) loses its last
// item: every ellipse column name is 32 characters, so each item is 40 bytes and the
// alignment of what follows does not change.
TEST_F(StoresTest, EllipseListsOfDifferentLengthsEndTheDumpWithTheGetsStatus) {
  fs::path member = compile("matrix");
  std::string d = readFile(member);
  auto int32At = [&](size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &d[at], 4);
    return v;
  };
  // The tag, then the column List of 3 items whose first is "height". Fields are aligned
  // within the stream, which need not begin at a multiple of 4 in the member.
  const std::string columns("\x03\x00\x00\x00\xb9\x00\x42\x00\x06\x00\x00\x00height", 18);
  size_t count = d.find(columns);
  ASSERT_NE(count, std::string::npos);
  ASSERT_NE(d.rfind("\xbc\x0d", count), std::string::npos);
  ASSERT_LE(count - d.rfind("\xbc\x0d", count), 5u);
  const size_t base = count % 4;
  auto align = [&](size_t x, size_t k) { return base + (x - base + k - 1) / k * k; };
  size_t at = count;
  for (int list = 0; list < 4; ++list) {
    int32_t n = int32At(at);
    at += 4;
    for (int32_t i = 0; i < n; ++i) {
      at = align(at, 2) + 4;  // key and type
      at = align(at, 4);
      at += 4 + static_cast<size_t>(int32At(at));
    }
    at = align(at, 4);
  }
  ASSERT_EQ(int32At(at), 6);
  int32_t five = 5;
  std::memcpy(&d[at], &five, 4);
  size_t last = at + 4 + 5 * 40;
  ASSERT_EQ(int32At(last + 4), 32);
  d.erase(last, 40);
  // The member's records: magic, type, description, then (length, bytes) records; the first
  // is the store's header, which repeats the length of the second, the stream.
  size_t p = 11 + 8;
  uint16_t described = 0;
  std::memcpy(&described, &d[p], 2);
  p += 2 + described;
  uint64_t header = 0, stream = 0;
  std::memcpy(&header, &d[p], 8);
  size_t stream_at = p + 8 + header;
  std::memcpy(&stream, &d[stream_at], 8);
  ASSERT_EQ(stream_at + 8 + stream, d.size() + 40);
  uint64_t shorter = stream - 40;
  for (size_t h = p + 8; h + 8 <= p + 8 + header; h += 8)
    if (std::memcmp(&d[h], &stream, 8) == 0) std::memcpy(&d[h], &shorter, 8);
  std::memcpy(&d[stream_at], &shorter, 8);
  std::ofstream(member, std::ios::binary | std::ios::trunc) << d;
  Result r = dump("matrix");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("element StatMatrixEllipseList"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("end StatMatrixEllipseList"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cellnumber=\"7\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cellnumber=\"8\""), std::string::npos) << r.out;
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
