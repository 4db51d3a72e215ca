// Debug words, the font registry key, waits, min and the sk primitives, called directly
// with the frame's anchors on a bare session.
#include "frame/support.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frame/session_fixture.h"

namespace mh {
// Calls the support functions directly, each against state the test has just set up: the DEBUG
// text for zbugi, registry keys and locale for zkfntkey, the thread pointers of the kernel handle
// for kqWait, and mostly local arrays for the sk primitives. The fixture's anchors connect these
// calls to the session, so a test that changes the kernel handle puts it back. The two functions
// declared here set and read a print option, which makes a side effect of zbugi visible.
int32_t xpopset(int32_t unit, int32_t option, int32_t value);
int32_t printOption(int option);
}  // namespace mh

namespace {

class SupportTest : public SessionTest {
 protected:
  // Replaces the whole list, so a row never sees the words of the row before.
  void debugList(const std::string& words) { session().options().setText("DEBUG", 4163, words); }
};

TEST_F(SupportTest, DebugWordLevels) {
  struct Case {
    const char* list;
    // The word as a caller spells it: a leading "-" and blanks are skipped, so "- graftpl" asks
    // for graftpl.
    const char* word;
    // 0 for no match, 1 for a match without a number, else the number after "=". In "graftpl=2
    // other graftpl" the last match has no number, so the result is 1 and not 2.
    int32_t level;
  };
  const Case cases[] = {
      {"graftpl=3", "-graftpl", 3},
      {"graftplx", "graftpl", 0},        // the list word goes on with a letter
      {"graftpl_2 graftpl9", "graftpl", 0},
      {"graf*", "-graftpl", 1},          // a prefix pattern
      {"*", "graftpl", 1},
      {"graftpl*=4", "graftpl", 4},
      {"graftpl=2 other graftpl", "graftpl", 1},  // the last match counts
      {"GRAFTPL", "graftpl", 1},
      {"  other\tgraftpl=12  ", "- graftpl", 12},
      {"gra", "graftpl", 0},
      {"graftpl=", "graftpl", 1},        // no number after "=" keeps level 1
      {"graftpl=x7", "graftpl", 1},
      {"graftpl=-1", "graftpl", -1},
      {"", "graftpl", 0},
      {"expandr graftpl", "other", 0},
  };
  for (const Case& c : cases) {
    debugList(c.list);
    EXPECT_EQ(zbugi(c.word), c.level) << "'" << c.list << "' / " << c.word;
  }
  // The list still holds two words from the last row, but a null word matches neither.
  EXPECT_EQ(zbugi(nullptr), 0);
}

TEST_F(SupportTest, DebugWordWithoutTheOptionIsZeroAndAMatchSetsThePrintOption) {
  // Cleared first, so that the 1 read at the end can only come from zbugi.
  mh::xpopset(0, 28, 0);
  EXPECT_EQ(zbugi("graftpl"), 0) << "the option was never set";
  debugList("expandr");
  // The miss has to come before the hit, as nothing clears option 28 in between.
  EXPECT_EQ(zbugi("graftpl"), 0);
  EXPECT_EQ(mh::printOption(28), 0);
  EXPECT_EQ(zbugi("expandr"), 1);
  EXPECT_EQ(mh::printOption(28), 1);
}

TEST_F(SupportTest, DebugListFillingTheWholeBufferStillEndsInANul) {
  // The first 1024 bytes end exactly with the word; the rest is cut off.
  std::string list = std::string(1024 - 9, ' ') + "graftpl=7" + std::string(500, 'y');
  debugList(list);
  EXPECT_EQ(zbugi("graftpl"), 7);
  // 1020 blanks leave room for 4 bytes, "graf", which has no "*" and so does not match.
  debugList(std::string(1020, ' ') + "graftpl=7");
  EXPECT_EQ(zbugi("graftpl"), 0) << "only the part that fits the buffer is read";
}

class FontKeyTest : public SupportTest {
 protected:
  // A key counts only when it holds a value, so each one gets a font entry.
  void key(const char* path) { session().registry().set(path, "Arial", "arial.ttf"); }
  // Keeps one "#" behind the stated capacity as a guard. The result is cut by the returned length,
  // not by a NUL, since a 15-character key may fill a capacity of 15 completely.
  std::string compose(int32_t capacity, int32_t* length) {
    std::vector<char> out(static_cast<size_t>(capacity) + 1, '#');
    *length = zkfntkey("YRD\\FONTS", out.data(), capacity);
    EXPECT_EQ(out[static_cast<size_t>(capacity)], '#') << "wrote past the capacity";
    return std::string(out.data(), static_cast<size_t>(*length));
  }
};

TEST_F(FontKeyTest, LocaleThenLanguageThenBase) {
  struct Case {
    const char* name;
    // With the four-character "enUS" neither key is used, although both exist in that row.
    const char* locale;
    const char* language;
    bool locale_key, language_key;
    // The base has 9 characters, 12 with \EN and 15 with \EN_US: a capacity of 15 takes the locale
    // key, 14 falls back to the language key and 11 to the base.
    int32_t capacity;
    const char* result;
  };
  // Base, separator and 250 letters make 260 characters, five more than the capacity of 255.
  const std::string long_locale(250, 'l');
  const Case cases[] = {
      {"locale key", "en_US", "EN", true, true, 255, "YRD\\FONTS\\EN_US"},
      {"language key", "en_US", "EN", false, true, 255, "YRD\\FONTS\\EN"},
      {"neither", "en_US", "EN", false, false, 255, "YRD\\FONTS"},
      {"short locale", "enUS", "EN", true, true, 255, "YRD\\FONTS"},
      {"empty language", "en_US", "", false, true, 255, "YRD\\FONTS"},
      {"exact fit", "en_US", "EN", true, true, 15, "YRD\\FONTS\\EN_US"},
      {"locale key too long", "en_US", "EN", true, true, 14, "YRD\\FONTS\\EN"},
      {"nothing fits", "en_US", "EN", true, true, 11, "YRD\\FONTS"},
      // A locale longer than the work buffer is skipped before anything is appended.
      {"locale past 255", long_locale.c_str(), "EN", true, true, 255, "YRD\\FONTS\\EN"},
      {"language past 255", long_locale.c_str(), long_locale.c_str(), true, true, 255,
       "YRD\\FONTS"},
  };
  for (const Case& c : cases) {
    // Without this the row "neither" would find the EN key left by the row before it.
    session().registry().clear();
    session().locale = c.locale;
    session().language = c.language;
    // The 250-letter key is registered as well, so that row falls back because of the length and
    // not because the key is absent.
    if (c.locale_key) key(("YRD\\FONTS\\" + mh::upper(c.locale)).c_str());
    if (c.language_key) key(("YRD\\FONTS\\" + mh::upper(c.language)).c_str());
    int32_t n = 0;
    EXPECT_EQ(compose(c.capacity, &n), c.result) << c.name;
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.result))) << c.name;
  }
}

TEST_F(FontKeyTest, KeyWithoutValuesAndBaseOverCapacity) {
  session().registry().setKey("YRD\\FONTS\\EN_US");  // opens, but holds no values
  key("YRD\\FONTS\\EN");
  int32_t n = 0;
  // Language is not set in this test, so the result rests on the session's default being EN.
  EXPECT_EQ(compose(255, &n), "YRD\\FONTS\\EN");
  char small[8];
  // The base alone needs 9 characters; with nothing shorter to fall back to, the length is 0.
  EXPECT_EQ(zkfntkey("YRD\\FONTS", small, 8), 0);
}

// A thread that records the arguments of its wait.
struct WaitProbe {
  qov::KernelThread* thread;
  int32_t count;
  void* objects;
  int64_t value;
  uint8_t flag;
  int32_t value2;
};
// Global because probeWait is a plain function in an operations table and has no access to the
// test object.
WaitProbe g_wait;
int32_t probeWait(qov::KernelThread* t, int32_t count, void* objects, int64_t value, uint8_t flag,
                  int32_t value2) {
  g_wait = {t, count, objects, value, flag, value2};
  // An arbitrary result, to show that kqWait hands back what the thread's own wait returns.
  return 0x1234;
}
// The three threads of the test share this table, so only the recorded pointer tells which one was
// used.
constexpr qov::KernelThreadOps kProbeOps = {probeWait};

TEST_F(SupportTest, WaitChoosesTheThread) {
  qov::KernelHandle* kh = gcb()->kernel;
  qov::KernelThread current{&kProbeOps, nullptr}, fallback{&kProbeOps, nullptr},
      own{&kProbeOps, nullptr};
  // The test's threads are locals and the session outlives the test body, so the old pointers must
  // be back in the handle before it ends.
  qov::KernelThread* saved_current = kh->current_thread;
  qov::KernelThread* saved_default = kh->default_thread;
  kh->current_thread = &current;
  kh->default_thread = &fallback;
  int objects[1];
  struct Case {
    // Null and the kernel handle itself both mean the current thread, or the default one when
    // there is none; a thread's own pointer is used as given.
    void* thread;
    qov::KernelThread* current;
    qov::KernelThread* used;
  };
  const Case cases[] = {
      {nullptr, &current, &current}, {kh, &current, &current},
      {nullptr, nullptr, &fallback}, {&own, &current, &own},
  };
  for (const Case& c : cases) {
    kh->current_thread = c.current;
    // Cleared so that a call that reaches no thread cannot pass on the record of the row before.
    g_wait = {};
    EXPECT_EQ(kqWait(c.thread, 1, objects, 5, 0x101, -2), 0x1234);
    EXPECT_EQ(g_wait.thread, c.used);
    EXPECT_EQ(g_wait.count, 1);
    EXPECT_EQ(g_wait.objects, objects);
    EXPECT_EQ(g_wait.value, 5);
    EXPECT_EQ(g_wait.flag, 1) << "the flag passes as one byte";
    EXPECT_EQ(g_wait.value2, -2);
  }
  kh->current_thread = nullptr;
  kh->default_thread = nullptr;
  EXPECT_EQ(kqWait(nullptr, 1, objects, 0, 1, 0), qov::kNoThread);
  kh->current_thread = saved_current;
  kh->default_thread = saved_default;
  // The handle is restored before its anchor goes; the fixture of the next test sets the anchor
  // again.
  Exported_KQHandle = nullptr;
  EXPECT_EQ(kqWait(nullptr, 1, objects, 0, 1, 0), qov::kNoThread);
}

TEST_F(SupportTest, Min) {
  EXPECT_EQ(min(3, -3), -3);
  EXPECT_EQ(min(INT_MIN, 0), INT_MIN);
  EXPECT_EQ(min(7, 7), 7);
}

TEST_F(SupportTest, SkTexts) {
  EXPECT_EQ(skUnsup(), qov::kUnsupported);
  EXPECT_EQ(skStrLen(nullptr), 0);
  EXPECT_EQ(skStrLen("abcd"), 4);
  EXPECT_EQ(skStrTLen(nullptr), 0);
  // Counts char32_t units, not bytes.
  EXPECT_EQ(skStrTLen(U"wide"), 4);
  char dst[8] = "xxxxxxx";
  // The source comes first, unlike strcpy. A null source leaves an empty text, and a null
  // destination is ignored.
  skStrCpy("ab", dst);
  EXPECT_STREQ(dst, "ab");
  skStrCpy(nullptr, dst);
  EXPECT_STREQ(dst, "");
  skStrCpy("ab", nullptr);
  char32_t wdst[4] = {U'x', U'x', U'x', U'x'};
  skStrTCpy(U"ab", wdst);
  EXPECT_EQ(std::u32string(wdst), U"ab");
  skStrTCpy(nullptr, wdst);
  EXPECT_EQ(wdst[0], 0u);
  char mixed[] = "aZ9\xe9z";
  // Only ASCII letters change; the digit and the byte 0xe9 stay. The count limits the work:
  // lowering 4 of the 5 characters leaves the last Z.
  skStrUp(mixed, 5);
  EXPECT_STREQ(mixed, "AZ9\xe9Z");
  skStrLow(mixed, 4);
  EXPECT_STREQ(mixed, "az9\xe9Z");
}

TEST_F(SupportTest, SkBlocks) {
  const unsigned char block[] = {7, 7, 7, 9, 0xff};
  EXPECT_EQ(skMemNot(7, block, 0), 1) << "an empty block differs in nothing";
  // 1 means that the whole range holds the given byte: three 7s do, but the 9 at index 3 turns the
  // next call to 0.
  EXPECT_EQ(skMemNot(7, block, 3), 1);
  EXPECT_EQ(skMemNot(7, block, 4), 0);
  EXPECT_EQ(skMemScan(block, 5, 9), 3);
  EXPECT_EQ(skMemScan(block, 5, 0xff), 4);
  EXPECT_EQ(skMemScan(block, 5, 1), -1);
  EXPECT_EQ(skMemScan(nullptr, 5, 7), -1);
  EXPECT_EQ(skMemScan(block, 0, 7), -1);
  // Index of the first byte that differs from the given one, or -1 when none does.
  EXPECT_EQ(skMemNScan(block, 5, 7), 3);
  EXPECT_EQ(skMemNScan(block, 3, 7), -1);

  const int32_t units[] = {-1, -1, 4};
  // The T forms work on 32-bit units, and their counts are units too, not bytes.
  EXPECT_EQ(skMemTNot(-1, units, 2), 1);
  EXPECT_EQ(skMemTNot(-1, units, 3), 0);
  EXPECT_EQ(skMemTNScan(units, 3, -1), 2);
  EXPECT_EQ(skMemTNScan(units, 2, -1), -1);
  int32_t filled[3] = {};
  skMemTSet(filled, -5, 2);
  EXPECT_EQ(filled[0], -5);
  EXPECT_EQ(filled[1], -5);
  EXPECT_EQ(filled[2], 0);
  char bytes[4] = {};
  skMemSet(bytes, 'q', 3);
  EXPECT_EQ(std::string(bytes, 4), std::string("qqq\0", 4));

  // 0xf0 is 240 unsigned but -16 as a signed char, which would turn the order around.
  const unsigned char lo[] = {1, 2, 0x10}, hi[] = {1, 2, 0xf0};
  EXPECT_EQ(skMemCmp(lo, hi, 3), -1) << "bytes compare unsigned";
  EXPECT_EQ(skMemCmp(hi, lo, 3), 1);
  EXPECT_EQ(skMemCmp(lo, hi, 2), 0);
  const int32_t neg[] = {5, -1}, pos[] = {5, 1};
  EXPECT_EQ(skWMemCmp(neg, pos, 2), -1) << "units compare signed";
  EXPECT_EQ(skWMemCmp(pos, neg, 2), 1);
  EXPECT_EQ(skWMemCmp(neg, neg, 2), 0);

  char fwd[] = "abcdef";
  skMemCpy(fwd, fwd + 1, 4);  // forward: the first byte repeats
  EXPECT_STREQ(fwd, "aaaaaf");
  char safe[] = "abcdef";
  // The overlap is handled: the old "abcd" lands whole at index 1, between the first "a" and the
  // "f".
  skMemSCpy(safe, safe + 1, 4);
  EXPECT_STREQ(safe, "aabcdf");

  const double missing = [] {
    // The bits are those of a NaN, and memcpy sets them exactly, which a numeric literal cannot
    // do.
    uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }();
  const double values[] = {1.0, -2.5, missing};
  EXPECT_EQ(skMissArray(values, 0), 0) << "no values, none missing";
  EXPECT_EQ(skMissArray(values, 2), 0);
  EXPECT_EQ(skMissArray(values, 3), 1);
  EXPECT_EQ(skMissArray(nullptr, 3), 0);
}

TEST_F(SupportTest, SkMemDupCopiesIntoThePool) {
  mh::Pool& pool = session().globalPool();
  // The pool belongs to the session and may already hold blocks, so the end is compared with this
  // count and not with 0.
  const size_t before = pool.blockCount();
  void* copy = skMemDup("hello", 5, pool.record());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(pool.owns(copy));
  EXPECT_EQ(std::memcmp(copy, "hello", 5), 0);
  EXPECT_EQ(skMemDup(nullptr, 5, pool.record()), nullptr);
  EXPECT_EQ(skMemDup("hello", 5, nullptr), nullptr);
  // Makes the very next allocation fail. It is armed after the first copy, which has to succeed.
  mh::failAllocationAfter(1);
  EXPECT_EQ(skMemDup("hello", 5, pool.record()), nullptr);
  // The size is given as -1, so the pool has to find it itself.
  EXPECT_EQ(vmfree_handler(pool.record(), copy, -1, qov::kFreeUnsized), 0);
  EXPECT_EQ(pool.blockCount(), before);
}

}  // namespace
