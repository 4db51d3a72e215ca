// readCompiledMacro over members built record by record: a valid entry is read back whole,
// each kind of damage is reported with its record, and random damage never crashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/macro_records.h"
#include "minihost/macro/macro.h"

namespace {

using namespace qov;
using Records = std::vector<std::string>;

using Cursor = mh::RecordCursor;
const qov::MacroReader& kReader = mh::memoryReader();

// A count below sizeof(T) takes only the leading fixed fields, leaving out an inline array and
// tail padding.
template <typename T>
std::string bytes(const T& v, size_t n = sizeof(T)) {
  return std::string(reinterpret_cast<const char*>(&v), n);
}
std::string line(int first, int last, int flag = 0) { return bytes(MiLine{MI_LINE, first, last, flag}); }
// The opcode and the length fill the first 8 bytes, then come the characters and four zero bytes:
// text("b") is 8 + 1 + 4 = 13 bytes long.
std::string text(const std::string& t) {
  MiText r{MI_TEXT, static_cast<int32_t>(t.size()), {}};
  return bytes(r, 8) + t + std::string(4, '\0');
}
// Twenty bytes cover the opcode, a zero word, the target at byte 8 and the condition length at
// byte 16. A jump has no condition, so only the four closing zeros follow.
std::string branch(int32_t op, int64_t target, const std::string& cond = "") {
  MiBranch r{op, 0, target, static_cast<int32_t>(cond.size()), {}};
  return bytes(r, 20) + cond + std::string(4, '\0');
}

// %macro m(a); %if x %then b; %else c; %mend;  with one label: a finished entry.
Records valid() {
  // body[i] becomes record i + 1, because the header is record 0. Targets use the same numbers:
  // the MI_IF in record 5 names 8, the %else text, and the jump in record 7 names 9, the line
  // after it.
  Records body;
  MiParm p{};
  p.opcode = MI_PARM;
  p.positional = 1;
  p.name_length = 1;
  p.name[0] = 'A';
  body.push_back(line(1, 1));
  body.push_back(bytes(p));
  MiLabel l{};
  l.opcode = MI_LABEL;
  l.length = 3;
  std::memcpy(l.name, "top", 3);
  l.instruction = 4;
  body.push_back(bytes(l));
  body.push_back(line(2, 2));              // 4
  body.push_back(branch(MI_IF, 8, "x"));   // 5
  body.push_back(text("b"));               // 6
  body.push_back(branch(MI_JUMP, 9));      // 7
  body.push_back(text("c"));               // 8
  body.push_back(line(3, 3));              // 9
  body.push_back(bytes(int32_t{MI_END}));  // 10
  // N counts the index record too: ten body records give n = 11, which is also the index record's
  // own number.
  int64_t n = static_cast<int64_t>(body.size()) + 1;
  std::vector<int64_t> slots(static_cast<size_t>(n + 1));
  slots[0] = MI_INDEX;
  slots[1] = n;
  int64_t offset = 0, big = kHeaderLength;
  // Offsets add up rounded record lengths, so after the loop offset is the total that goes into
  // image_size.
  for (size_t i = 0; i < body.size(); ++i) {
    slots[i + 2] = offset;
    offset += roundRecord(static_cast<int64_t>(body[i].size()));
  }
  // slot 0 sits at byte 8: rebuild as {opcode word, N, offsets of 1..N-1}.
  std::string index = bytes(int32_t{MI_INDEX}) + std::string(4, '\0');
  // N lies at byte 8 and the offset of record j at byte 8 + 8 * j, which the damage cases below
  // rely on.
  index += bytes(n);
  for (size_t i = 0; i < body.size(); ++i) index += bytes(slots[i + 2]);
  big = std::max<int64_t>(big, static_cast<int64_t>(index.size()));
  MacroHeader h{};
  h.opcode = MI_HEADER;
  h.name_length = 1;
  h.name[0] = 'M';
  h.positional = 1;
  h.options = kOptInMemory | kOptLineRecords;
  h.count = static_cast<int32_t>(n);
  h.image_size = offset;
  h.index_length = static_cast<int64_t>(index.size());
  h.largest_plus1 = static_cast<int32_t>(big + 1);
  Records all{bytes(h)};
  all.insert(all.end(), body.begin(), body.end());
  all.push_back(index);
  return all;
}

int32_t readBack(const Records& r, CompiledMacro* m, MacroProblem* p) {
  Cursor c{&r};
  return readCompiledMacro(&kReader, &c, m, p);
}

TEST(MacroFormat, ValidEntryReadsBack) {
  Records r = valid();
  CompiledMacro m;
  MacroProblem p;
  ASSERT_EQ(readBack(r, &m, &p), 0) << p.record << ": " << p.reason;
  EXPECT_EQ(m.count, 11);
  EXPECT_EQ(m.index[0], 11);
  EXPECT_EQ(m.index[1], 0);
  auto* rec = static_cast<const MiBranch*>(compiledRecord(&m, 5));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->opcode, MI_IF);
  EXPECT_EQ(rec->target, 8);
  EXPECT_EQ(compiledRecord(&m, 11), nullptr);
  freeCompiledMacro(&kReader, &m);
}

TEST(MacroFormat, EncipheredEntryGivesItsHeaderOnly) {
  Records r = valid();
  MacroHeader h;
  std::memcpy(&h, r[0].data(), sizeof h);
  h.options |= kOptSecure | kOptEnciphered;
  std::memcpy(r[0].data(), &h, sizeof h);
  // Only the header stays legible while the sizes are kept, so a return of 0 shows that the body
  // is not checked for such an entry.
  for (size_t i = 1; i < r.size(); ++i) r[i] = std::string(r[i].size(), '\x5a');  // unreadable
  CompiledMacro m;
  MacroProblem p;
  ASSERT_EQ(readBack(r, &m, &p), 0) << p.reason;
  EXPECT_EQ(m.enciphered, 1);
  EXPECT_EQ(m.image, nullptr);
  EXPECT_EQ(m.count, 11);
  freeCompiledMacro(&kReader, &m);
}

// Each lambda damages a fresh valid entry, and r[i] is record i. Writes such as r[5][8] = 11 hit
// the low byte of a little-endian field: the target 8 becomes 11, refused because a target must
// stay below N. A wrong index slot is reported under the record it describes, 3, not under the
// index's number, 11.
TEST(MacroFormat, DamageIsReportedWithItsRecord) {
  struct Case {
    const char* what;
    void (*damage)(Records&);
    int64_t record;
  };
  const Case cases[] = {
      {"bad opcode", [](Records& r) { r[6][0] = 77; }, 6},
      {"short record", [](Records& r) { r[1].resize(12); }, 1},
      {"text past its record", [](Records& r) { r[6][4] = 40; }, 6},
      {"target past N", [](Records& r) { r[5][8] = 11; }, 5},
      {"target 0", [](Records& r) { r[7][8] = 0; }, 7},
      {"label past N", [](Records& r) { r[3][40] = 20; }, 3},
      {"index slot off by 8", [](Records& r) { r[11][8 + 8 * 3] += 8; }, 3},
      {"no MI_END", [](Records& r) { r[10] = text("x").substr(0, 12); }, 10},
      {"no MI_INDEX", [](Records& r) { r.pop_back(); }, 11},
      {"empty", [](Records& r) { r.clear(); }, 0},
      {"header count", [](Records& r) { r[0][0x58] = 40; }, 0},
      {"header largest", [](Records& r) { r[0][0x54] = 3; }, 0},
      {"header image size", [](Records& r) { r[0][0x60] += 8; }, 0},
      {"bytes after the source text", [](Records& r) { r[0][150] = 'x'; }, 0},
  };
  for (const Case& c : cases) {
    Records r = valid();
    c.damage(r);
    CompiledMacro m;
    MacroProblem p;
    EXPECT_EQ(readBack(r, &m, &p), -1) << c.what;
    EXPECT_EQ(p.record, c.record) << c.what << ": " << p.reason;
    EXPECT_EQ(m.image, nullptr) << c.what;
  }
}

// The fixed seed repeats the same 2000 entries on each run. Every fifth one cuts a record to a
// random length, possibly zero or unchanged; the others overwrite one byte. An entry that still
// reads back must yield each record from 1 to count - 1.
TEST(MacroFormat, RandomDamageNeverCrashes) {
  std::mt19937 rng(13);
  const Records base = valid();
  int listed = 0, refused = 0;
  for (int k = 0; k < 2000; ++k) {
    Records r = base;
    size_t i = rng() % r.size();
    if (k % 5 == 4) {
      r[i].resize(rng() % (r[i].size() + 1));
    } else if (!r[i].empty()) {
      r[i][rng() % r[i].size()] = static_cast<char>(rng());
    }
    CompiledMacro m;
    MacroProblem p;
    int32_t rc = readBack(r, &m, &p);
    if (rc == 0) {
      ++listed;
      for (int64_t j = 1; j < m.count; ++j) ASSERT_NE(compiledRecord(&m, j), nullptr);
      freeCompiledMacro(&kReader, &m);
    } else {
      ++refused;
      EXPECT_EQ(rc, -1);
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(listed, 0);  // changes inside texts leave a valid entry
}

}  // namespace
