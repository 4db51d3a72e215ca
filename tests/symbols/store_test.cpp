// Finding and storing: which scope a store goes to for each store mode, where the name
// already exists and how deep the macros are; the find codes; and the store refusals.
#include <cstring>

#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

enum Where { kNowhere, kGlobal, kReadOnlyGlobal, kOuterLocal, kParentLocal };

struct StoreCase {
  const char* what;
  int32_t mode;
  Where exists;       // where X is before the store
  int depth;          // local scopes pushed; an outer local lives in scope 1
  const char* store;  // the value stored (null: 65535 bytes)
  int32_t result;     // of the store
  const char* value;  // read back afterwards with mode 'N' (null: 65534 bytes)
  int32_t find_code;  // of that read
  int32_t scope;      // the scope the read found it in
  int message;        // set 157 message expected once, or 0
  int32_t status;     // the error status set
};

constexpr StoreCase kCases[] = {
    {"global store in open code", 'G', kNowhere, 0, "new", 1, "new", 1, 0, 0, 0},
    {"global store inside a macro", 'G', kNowhere, 2, "new", 1, "new", 2, 0, 0, 0},
    {"global store of an outer local of the parent environment", 'G', kParentLocal, 0, "new", -2,
     "old", 4, 1, 34, 1012},
    {"local store of a global name", 'L', kGlobal, 1, "new", 1, "new", 3, 1, 0, 0},
    {"local store of an outer local name", 'L', kOuterLocal, 2, "new", 1, "new", 3, 2, 0, 0},
    {"found-scope store of a global name", 'F', kGlobal, 2, "new", 1, "new", 2, 0, 0, 0},
    {"found-scope store of an outer local", 'F', kOuterLocal, 2, "new", 1, "new", 4, 1, 0, 0},
    {"plain store of a new name", 'N', kNowhere, 2, "new", 1, "new", 3, 2, 0, 0},
    {"plain store of a new name, open code", 'N', kNowhere, 0, "new", 1, "new", 1, 0, 0, 0},
    {"step-down store: no table in 2, one in 1", 'S', kNowhere, 2, "new", 1, "new", 4, 1, 0, 0},
    {"store into a read-only variable", 'N', kReadOnlyGlobal, 1, "new", -4, "old", 2, 0, 380, 0},
    {"value referring to the variable itself", 'N', kNowhere, 1, "&x", 1, "", 3, 1, 27, 1012},
    {"value of 65535 bytes", 'G', kNowhere, 1, nullptr, 1, nullptr, 2, 0, 339, 1012},
};

TEST_F(SymbolsTest, StoreModesChooseTheTargetScope) {
  const std::string huge(65535, 'b');
  for (const StoreCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.exists == kGlobal || c.exists == kReadOnlyGlobal) {
      state()->readonly_create = c.exists == kReadOnlyGlobal;
      ASSERT_EQ(put("X", "old", 'G'), 1);
      state()->readonly_create = 0;
    }
    if (c.exists == kParentLocal) {
      push();
      ASSERT_EQ(put("X", "old", 'L'), 1);
      push();
      task.env = session_->makeEnvironment().ctx();
    }
    for (int d = 1; d <= c.depth; ++d) {
      push();
      if (d == 1 && (c.exists == kOuterLocal || c.mode == 'S')) {
        ASSERT_EQ(put(c.exists == kOuterLocal ? "X" : "OTHER", "old", 'L'), 1);
      }
    }
    mh::sessionLog().clear();
    mh::hostFacts().error_status = 0;

    EXPECT_EQ(put("X", c.store ? c.store : huge, c.mode), c.result);
    int32_t code = 0;
    EXPECT_EQ(get("X", &code), c.value ? c.value : huge.substr(1));
    EXPECT_EQ(code, c.find_code);
    EXPECT_EQ(qov::macroStateOf(state()->last_find_env)->search_scope, c.scope);
    if (c.message) {
      EXPECT_EQ(count(c.message), 1);
      EXPECT_EQ(mh::sessionLog().entries().size(), 1u) << mh::sessionLog().text();
    } else {
      EXPECT_TRUE(mh::sessionLog().entries().empty()) << mh::sessionLog().text();
    }
    EXPECT_EQ(mh::hostFacts().error_status, c.status);
  }
}

TEST_F(SymbolsTest, StepDownStoreFallsToTheGlobalScopeWithoutTables) {
  push();
  push();
  ASSERT_EQ(put("X", "v", 'S'), 1);
  int32_t code = 0;
  EXPECT_EQ(get("X", &code), "v");
  EXPECT_EQ(code, 2);
}

TEST_F(SymbolsTest, StoreRefusalsAndLimits) {
  // Self-reference outside single quotes stores an empty value.
  mh::sessionLog().clear();
  ASSERT_EQ(put("X", "&x"), 1);
  EXPECT_EQ(get("X"), "");
  EXPECT_EQ(count(27), 1);
  ASSERT_EQ(put("X", "a &x. b"), 1);
  EXPECT_EQ(count(27), 2);
  for (const char* kept : {"&XY", "'&X'", "x&"}) {
    ASSERT_EQ(put("X", kept), 1);
    EXPECT_EQ(get("X"), kept);
  }
  EXPECT_EQ(count(27), 2);

  // Read-only variables refuse stores and deletes.
  state()->readonly_create = 1;
  ASSERT_EQ(put("RO", "fixed", 'G'), 1);
  state()->readonly_create = 0;
  EXPECT_EQ(put("RO", "other"), -4);
  EXPECT_EQ(count(380), 1);
  EXPECT_EQ(del("RO"), -3);
  EXPECT_EQ(count(381), 1);
  EXPECT_EQ(get("RO"), "fixed");
}

struct NameCase {
  const char* name;
  int32_t put_result;
  int message;      // logged by the store
  int buffer_message;  // written into an error buffer by a read
};

TEST_F(SymbolsTest, InvalidNamesGetOneMessageEach) {
  constexpr NameCase kNames[] = {
      {"1ABC", -1, 13, 13},
      {"", -1, 104, 104},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", -1, 11, 11},  // 33 characters
      {"AB-C", -1, 12, 246},
  };
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    mh::sessionLog().clear();
    EXPECT_EQ(put(c.name, "v"), c.put_result);
    EXPECT_EQ(count(c.message), 1);
    char buffer[256] = {};
    int32_t rc = 0;
    mh::sessionLog().clear();
    get(c.name, &rc, 'N', buffer);
    EXPECT_EQ(rc, -2);
    EXPECT_TRUE(mh::sessionLog().entries().empty());
    EXPECT_EQ(std::string(buffer), mh::render(mh::messageText(157, c.buffer_message), {c.name}));
  }
  // A 32-character name is valid and distinct from its 31-character prefix.
  std::string n32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  ASSERT_EQ(put(n32, "long"), 1);
  ASSERT_EQ(put(n32.substr(0, 31), "shorter"), 1);
  EXPECT_EQ(get(n32), "long");
}

TEST_F(SymbolsTest, NumbersIntegersAndReadsAcrossTypes) {
  auto* putn = slot<PutN>(35);
  auto* putm = slot<PutM>(50);
  auto* getn = slot<GetN>(32);
  ASSERT_EQ(putn(&task, "N", 1, 'N', nullptr, 2.5), 1);
  EXPECT_EQ(get("N"), "2.5");
  ASSERT_EQ(put("N", "7"), 1);  // a text into a numeric variable is read as a number
  double d = 0;
  EXPECT_EQ(getn(&task, "N", 1, &d, 'N', nullptr), 1);
  EXPECT_EQ(d, 7);
  ASSERT_EQ(put("N", "not a number"), 1);
  uint64_t bits;
  getn(&task, "N", 1, &d, 'N', nullptr);
  std::memcpy(&bits, &d, 8);
  EXPECT_EQ(bits, 0xFFFFFE0000000000ull);
  EXPECT_EQ(get("N"), ".");

  // A number into a character variable is formatted with width 12, left-justified.
  ASSERT_EQ(put("C", "text"), 1);
  ASSERT_EQ(putn(&task, "C", 1, 'N', nullptr, 1234567), 1);
  EXPECT_EQ(get("C"), "1234567");

  // The integer store: a new variable is text; a numeric one gets the converted value.
  ASSERT_EQ(putm(&task, "I", 1, -42, 'N', nullptr, -1), 1);
  EXPECT_EQ(get("I"), "-42");
  ASSERT_EQ(putm(&task, "N", 1, int64_t{1} << 40, 'N', nullptr, -1), 1);
  getn(&task, "N", 1, &d, 'N', nullptr);
  EXPECT_EQ(d, 1099511627776.0);
  ASSERT_EQ(putm(&task, "M", 1, INT64_MIN, 'N', nullptr, -1), 1);
  EXPECT_EQ(get("M"), "-9223372036854775808");

  // A missing name read as a number is the missing value, result -1.
  EXPECT_EQ(getn(&task, "ABSENT", 6, &d, 'N', nullptr), -1);
  std::memcpy(&bits, &d, 8);
  EXPECT_EQ(bits, 0xFFFFFE0000000000ull);
}

TEST_F(SymbolsTest, DeleteWarnsOnceAndHonoursOptions) {
  EXPECT_EQ(del("GONE"), 0);
  EXPECT_EQ(count(262), 1);
  EXPECT_EQ(mh::hostFacts().error_status, 4);
  EXPECT_EQ(del("GONE", 'N', 1), 1);
  EXPECT_EQ(count(262), 1);
  // Barred deletions write 157/271 and nothing else.
  ASSERT_EQ(put("KEEP", "v"), 1);
  state()->delete_barred = 1;
  mh::sessionLog().clear();
  EXPECT_EQ(del("KEEP"), 0);
  EXPECT_EQ(count(271), 1);
  EXPECT_EQ(mh::sessionLog().entries().size(), 1u);
  state()->delete_barred = 0;
  EXPECT_EQ(del("SYSRC"), -2);
  EXPECT_EQ(count(263), 1);
  // Deleting from the global scope with mode 'Y' skips a local of the same name.
  ASSERT_EQ(put("D", "global", 'G'), 1);
  push();
  ASSERT_EQ(put("D", "local", 'L'), 1);
  EXPECT_EQ(del("D", 'Y'), 1);
  int32_t code = 0;
  EXPECT_EQ(get("D", &code), "local");
  EXPECT_EQ(code, 3);
}

TEST_F(SymbolsTest, SplitAtThePeriod) {
  using Split = int32_t(qov::TaskCtx*, const qov::TokenText*, qov::MacroString*, qov::MacroString*);
  auto* split = slot<Split>(36);
  struct {
    const char* text;
    const char* first;
    const char* second;
  } cases[] = {{"LIB.MEMBER", "LIB", "MEMBER"}, {"NOPERIOD", "", "NOPERIOD"}, {"END.", "END", ""}};
  for (auto& c : cases) {
    qov::TokenText token{c.text, static_cast<int32_t>(std::strlen(c.text))};
    qov::MacroString a{}, b{};
    EXPECT_EQ(split(&task, &token, &a, &b), 0);
    EXPECT_EQ(std::string(a.text ? a.text : "", static_cast<size_t>(a.length)), c.first);
    EXPECT_EQ(std::string(b.text ? b.text : "", static_cast<size_t>(b.length)), c.second);
    if (a.text) mh::Pool::of(a.pool)->release(a.text);
    if (b.text) mh::Pool::of(b.pool)->release(b.text);
  }
}

}  // namespace
}  // namespace symtest
