// Damaged stored templates: every truncation of the fixture member and of its stream, and
// seeded random damage (bytes flipped, spans cut or doubled, counts set to -1 or 0x7fffffff),
// each answered with 0 or a negative status and a message, never a crash or a read past the
// data. The fixture member in tests/golden is the seed.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "minihost/catalogs/catalogs.h"
#include "minihost/pools.h"
#include "tests/template/template_fixture.h"

namespace fs = std::filesystem;

namespace {

using DamageTest = TemplateTest;

std::string goldenMember() { return readFile(std::string(QOV_SOURCE_DIR) + "/tests/golden/template_fixture.member"); }

// Where the records of a member file begin: after its magic and type and, in the second
// format, its description.
size_t recordsAt(const std::string& member) {
  size_t at = 11 + 8;
  if (member.compare(0, 11, "QOVMEMBER2\n") == 0) {
    uint16_t n = 0;
    std::memcpy(&n, member.data() + at, 2);
    at += 2 + n;
  }
  return at;
}

// The stream record of a member file: the second of its (length, bytes) records.
std::vector<uint8_t> streamOf(const std::string& member) {
  size_t at = recordsAt(member);
  uint64_t len = 0;
  std::memcpy(&len, member.data() + at, 8);
  at += 8 + len;
  std::memcpy(&len, member.data() + at, 8);
  at += 8;
  return std::vector<uint8_t>(member.begin() + static_cast<ptrdiff_t>(at),
                              member.begin() + static_cast<ptrdiff_t>(at + len));
}

// Restores bytes into a pool of its own; returns the status and whether a message was logged.
std::pair<int32_t, bool> restoreDamaged(mh::Pool& parent, const std::vector<uint8_t>& bytes) {
  mh::sessionLog().clear();
  mh::Pool* p = parent.makeChild("damage");
  qov::HostObject* out = nullptr;
  // A copy of exactly the damaged size, so that a read past it shows under the sanitizer.
  std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
  int32_t rc = mh::restoreTree(data.get(), bytes.size(), p->record(), &out);
  bool logged = !mh::sessionLog().entries().empty();
  parent.releaseChild(p);
  return {rc, logged};
}

TEST_F(DamageTest, EveryTruncationFailsWithAMessage) {
  std::string member = goldenMember();
  ASSERT_GT(member.size(), 100u);
  std::vector<uint8_t> stream = streamOf(member);
  mh::Pool& root = *mh::Pool::of(pool());
  for (size_t n = 0; n < stream.size(); ++n) {
    auto [rc, logged] = restoreDamaged(root, std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n)));
    EXPECT_LT(rc, 0) << n;
    EXPECT_TRUE(logged) << n;
  }
  fs::path lib = fs::temp_directory_path() / ("qovdmg-" + std::to_string(getpid()));
  fs::create_directories(lib / "TEMPLATES.qovcat");
  ASSERT_TRUE(mh::assignLibrary("DMG", lib.string()));
  for (size_t n = 0; n < member.size(); ++n) {
    std::ofstream(lib / "TEMPLATES.qovcat" / "CUT.TEMPLATE", std::ios::binary) << member.substr(0, n);
    mh::sessionLog().clear();
    qov::HostObject* out = nullptr;
    EXPECT_LT(mh::restoreTemplate("DMG", "CUT", pool(), &out), 0) << n;
    EXPECT_EQ(mh::sessionLog().count(161, 2), 1) << n;
    EXPECT_EQ(out, nullptr);
  }
  // A record that claims more bytes than the file holds is refused before anything is
  // allocated for it (here 2 GB).
  std::string huge = member.substr(0, recordsAt(member));
  uint64_t claim = uint64_t{1} << 31;
  huge.append(reinterpret_cast<const char*>(&claim), 8);
  huge += "short";
  std::ofstream(lib / "TEMPLATES.qovcat" / "CUT.TEMPLATE", std::ios::binary) << huge;
  qov::HostObject* out = nullptr;
  EXPECT_EQ(mh::restoreTemplate("DMG", "CUT", pool(), &out), qov::kCatalogIo);
  fs::remove_all(lib);
}

TEST_F(DamageTest, SeededRandomDamage) {
  std::vector<uint8_t> stream = streamOf(goldenMember());
  mh::Pool& root = *mh::Pool::of(pool());
  std::mt19937 rng(20261219);
  int restored = 0;
  for (int i = 0; i < 5000; ++i) {
    std::vector<uint8_t> b = stream;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    switch (i % 4) {
      case 0:  // bytes flipped
        for (int k = 1 + static_cast<int>(pick(4)); k > 0; --k) b[pick(b.size())] ^= static_cast<uint8_t>(1 + pick(255));
        break;
      case 1: {  // a span cut
        size_t at = pick(b.size()), len = 1 + pick(std::min<size_t>(32, b.size() - at));
        b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + len));
        break;
      }
      case 2: {  // a span doubled
        size_t at = pick(b.size()), len = 1 + pick(std::min<size_t>(32, b.size() - at));
        std::vector<uint8_t> span(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + len));
        b.insert(b.begin() + static_cast<ptrdiff_t>(at), span.begin(), span.end());
        break;
      }
      default: {  // an aligned count set to -1 or 0x7fffffff
        size_t at = pick(b.size() / 4) * 4;
        int32_t v = rng() % 2 ? -1 : 0x7fffffff;
        std::memcpy(b.data() + at, &v, 4);
        break;
      }
    }
    auto [rc, logged] = restoreDamaged(root, b);
    ASSERT_LE(rc, 0) << i;
    if (rc < 0) EXPECT_TRUE(logged) << i;
    restored += rc == 0;
  }
  // Some damage leaves a well-formed tree (a flipped byte inside a text); most does not.
  EXPECT_LT(restored, 2500);
}

}  // namespace
