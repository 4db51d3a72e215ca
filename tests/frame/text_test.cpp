// The fixed-width text routines: tables of the edge cases of comparison, moving, joining,
// searching, rewriting and lookup, and the routing of case-blind work to vector 4 in a
// multi-byte session.
#include "frame/text.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frame/session_fixture.h"

namespace {

using TextTest = SessionTest;

// The length is explicit, so bytes after an embedded NUL are compared too and a field without a
// terminator is read no further than asked.
std::string field(const char* p, size_t n) { return std::string(p, n); }

using CompareFn = int32_t (*)(const char*, int32_t, const char*, int32_t);

// wzstcom and wzstcmn return the one-based position of the first difference, negative when the
// first text is lower: "AB" against "ABC" differs at byte 3 and gives -3. The shorter text counts
// as blank-filled, so "A" against "A\t" compares a blank with a tab and gives 2. wzsteqn instead
// returns 1 for equal and 0 for different, and does not pad.
TEST_F(TextTest, ComparisonsPadWithBlanksAndCompareUnsigned) {
  struct Case {
    const char* name;
    CompareFn fn;
    const char* a;
    int32_t alen;
    const char* b;
    int32_t blen;
    int32_t expected;
  };
  const Case cases[] = {
      {"padding equal", wzstcom, "AB", 2, "AB  ", 4, 0},
      {"shorter below", wzstcom, "AB", 2, "ABC", 3, -3},
      {"longer above", wzstcom, "ABD", 3, "ABC", 3, 3},
      {"null is empty", wzstcom, nullptr, 5, "   ", 3, 0},
      {"padding above a tab", wzstcom, "A", 1, "A\t", 2, 2},
      {"bytes unsigned", wzstcom, "\xe9", 1, "e", 1, 1},
      {"case counts", wzstcom, "ab", 2, "AB", 2, 1},
      {"case-blind equal", wzstcmn, "abc", 3, "ABC  ", 5, 0},
      {"case-blind differs", wzstcmn, "abd", 3, "ABC", 3, 3},
      {"case-blind below", wzstcmn, "ab", 2, "ABc", 3, -3},
      {"equal any case", wzsteqn, "template", 8, "TEMPLATE", 8, 1},
      {"no padding in eqn", wzsteqn, "AB", 2, "AB ", 3, 0},
      {"two empty texts", wzsteqn, "", 0, "", 0, 1},
      {"eqn differs", wzsteqn, "StgAxis", 7, "StgAxes", 7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.a, c.alen, c.b, c.blen), c.expected) << c.name;
  // wzbcup returns the difference of the two upper-cased bytes, not their position, so "abc"
  // against "ABD" gives 'C' - 'D', which is -1. A zero count is equal whatever the bytes are.
  EXPECT_EQ(wzbcup("abc", "ABC", 3), 0);
  EXPECT_EQ(wzbcup("abc", "ABD", 3), 'C' - 'D');
  EXPECT_EQ(wzbcup("x", "y", 0), 0);
}

TEST_F(TextTest, MovesFillFieldsAndTerminate) {
  struct Case {
    const char* src;
    // A positive width is a field to fill with blanks. A negative one is a capacity that includes
    // the NUL, so -5 leaves room for four characters.
    int32_t slen, width;
    std::string field;  // width bytes, or the capacity and its NUL for a negative width
    int32_t moved;
  };
  // The moved count leaves out padding and the NUL: "AB" into width 5 fills five bytes but returns
  // 2. With a negative width nothing is padded, so "AB" into -5 writes three bytes. A null text
  // moves nothing, whatever its length says.
  const Case cases[] = {
      {"ABCDEF", 6, 4, "ABCD", 4},
      {"ABCDEF", 6, -5, std::string("ABCD\0", 5), 4},
      {"AB", 2, 5, "AB   ", 2},
      {"AB", 2, -5, std::string("AB\0", 3), 2},
      {nullptr, 3, 3, "   ", 0},
      {nullptr, 3, -4, std::string("\0", 1), 0},
      {"AB", 0, 3, "   ", 0},
      {"AB", 2, 0, "", 0},
  };
  for (const Case& c : cases) {
    // The longest expected field is five bytes, so in eight bytes the one just after the field is
    // still inside the buffer and must keep its 'x'.
    std::vector<char> out(8, 'x');
    EXPECT_EQ(wzstmov(c.src, c.slen, out.data(), c.width), c.moved) << c.width;
    EXPECT_EQ(field(out.data(), c.field.size()), c.field) << c.src << " " << c.width;
    EXPECT_EQ(out[c.field.size()], 'x') << "wrote past the field";
  }
  // The source "CDEF" starts inside the target field. Its last two bytes lie where the padding
  // goes, so the blanks must be written after the move or "EF" would be lost.
  char overlap[] = "ABCDEFGH";
  EXPECT_EQ(wzstmov(overlap + 2, 4, overlap, 6), 4);
  EXPECT_EQ(field(overlap, 8), "CDEF  GH");
  char blanks[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(vzmp("AB", 0, blanks, 3), 0);
  EXPECT_EQ(field(blanks, 4), "   x");
}

TEST_F(TextTest, JoinsCutAtTheFieldAndTreatNegativeLengthsAsEmpty) {
  struct Part {
    const char* text;
    int32_t len;
  };
  struct Case {
    // A separator of -1 joins the parts directly. The count says how many of the three parts
    // passed are used.
    int32_t width, separator, count;
    Part p[3];
    std::string field;
    int32_t written;
  };
  // The width limits separators as well as text: "AB", one '.' and seven bytes of the second part
  // make up the ten. With capacity -6 five characters fit, so "AB.CD" is complete and the third
  // part is dropped with its separator. A null or negative-length part adds no text but keeps its
  // separator, hence "AB..C" and ".CD".
  const Case cases[] = {
      {10, '.', 2, {{"AB", 2}, {"CDEFGHIJK", 9}, {}}, "AB.CDEFGHI", 10},
      {10, -1, 2, {{"AB", 2}, {"CD", 2}, {}}, "ABCD      ", 4},
      {-6, '.', 3, {{"AB", 2}, {"CD", 2}, {"EF", 2}}, std::string("AB.CD\0", 6), 5},
      {2, '.', 2, {{"AB", 2}, {"CD", 2}, {}}, "AB", 2},
      {3, '_', 3, {{"AB", 2}, {"CD", 2}, {"EF", 2}}, "AB_", 3},
      {6, '.', 3, {{"AB", 2}, {nullptr, 4}, {"C", 1}}, "AB..C ", 5},
      // A negative part length joins nothing of that part.
      {8, -1, 3, {{"AB", 2}, {"XYZ", -3}, {"CD", 2}}, "ABCD    ", 4},
      {-8, '.', 2, {{"AB", INT_MIN}, {"CD", 2}}, std::string(".CD\0", 4), 3},
  };
  for (const Case& c : cases) {
    std::vector<char> out(12, 'x');
    // All three pairs are passed in each case; those beyond the count are empty and must not
    // affect the result.
    int32_t n = wzstcat(out.data(), c.width, c.separator, c.count, c.p[0].text, c.p[0].len,
                        c.p[1].text, c.p[1].len, c.p[2].text, c.p[2].len);
    EXPECT_EQ(n, c.written) << c.field;
    EXPECT_EQ(field(out.data(), c.field.size()), c.field);
    EXPECT_EQ(out[c.field.size()], 'x') << "wrote past the field";
  }
}

TEST_F(TextTest, IntegersInDecimal) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // INT_MIN has no positive counterpart in 32 bits, so its digits cannot be had by simply negating
  // it.
  const Case cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {1234567, "1234567"},
                        {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    // The longest result, "-2147483648", takes 11 bytes, so the byte looked at after the digits is
    // at most index 11, the last of the array.
    char out[12] = {};
    int32_t n = wzcichr(c.value, out);
    EXPECT_EQ(field(out, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(out[n], 0) << "no terminator is written";
  }
}

TEST_F(TextTest, Searches) {
  // Both texts end in a blank run longer than eight bytes. In the second, seven blanks also stand
  // between 'A' and 'B', and these must be kept: the answer is 9, not 1.
  const std::string tail = "A" + std::string(19, ' ');
  const std::string inner = "A       B" + std::string(16, ' ');
  EXPECT_EQ(wzstlen(nullptr), 0);
  EXPECT_EQ(wzstlen("abc"), 3);
  struct Strip {
    const char* text;
    int32_t len, expected;
  };
  // Only trailing blanks are dropped, so " A" keeps its length of 2. A negative length comes back
  // unchanged.
  const Strip strips[] = {{"AB   ", 5, 2},  {"     ", 5, 0},  {"AB", 0, 0},
                          {"AB", -3, -3},   {" A", 2, 2},     {tail.c_str(), 20, 1},
                          {inner.c_str(), 25, 9}, {"        ", 8, 0}};
  for (const Strip& s : strips) EXPECT_EQ(wzstrip(s.text, s.len), s.expected) << s.len;

  // The length bounds the search, so 'c' at index 2 is not found when only two bytes are given.
  // The sought byte is an unsigned value: 0xe9 must match even where char is signed.
  EXPECT_EQ(wzstpos("abc", 3, 'c'), 2);
  EXPECT_EQ(wzstpos("abc", 2, 'c'), -1);
  EXPECT_EQ(wzstpos("a\xe9", 2, 0xe9), 1);
  EXPECT_EQ(wzstpos(nullptr, 3, 'a'), -1);

  // The result is the first text position that holds any byte of the set: 'l' at 2 comes before
  // 'o' at 4.
  EXPECT_EQ(wzstcsp("hello", 5, "ol", 2), 2);
  EXPECT_EQ(wzstcsp("hello", 5, "xyz", 3), -1);
  EXPECT_EQ(wzstcsp("hello", 0, "h", 1), -1);
  EXPECT_EQ(wzstcsp(nullptr, 5, "h", 1), -1);
  EXPECT_EQ(wzstcsp("hello", 5, nullptr, 1), -1);

  struct Index {
    const char* text;
    int32_t len;
    const char* pattern;
    int32_t plen, expected;
  };
  // A pattern length of -1 means the pattern is measured up to its NUL, and an empty or null
  // pattern matches at 0. A match must lie wholly within the length: "ab" starts at index 2 of
  // "xxab" but needs a fourth byte, so length 3 gives -1.
  const Index indexes[] = {
      {"abcabc", 6, "ca", 2, 2}, {"abc", 3, "bc", 2, 1},   {"abc", 3, "bc", -1, 1},
      {"abc", 3, "x", 0, 0},     {"abc", 3, nullptr, -1, 0}, {"abc", 3, "", -1, 0},
      {"", 0, "a", 1, -1},       {"ab", 2, "abc", 3, -1},  {"abc", 3, "cb", 2, -1},
      {"abcab", 4, "ab", 2, 0},  {"xxab", 3, "ab", 2, -1},
  };
  for (const Index& i : indexes)
    EXPECT_EQ(wzstndx(i.text, i.len, i.pattern, i.plen), i.expected) << i.text << "/" << i.plen;
}

TEST_F(TextTest, RewritesInPlace) {
  char a[] = "a-b_c";
  // The to-list comes before the from-list, and bytes are paired by index: '-' and '_' each become
  // the '.' at their own place.
  wzstrns(a, 5, "..", "-_", 2);
  EXPECT_STREQ(a, "a.b.c");
  char b[] = "aab";
  wzstrns(b, 3, "xyz", "aab", 3);  // the first 'a' of the from-list decides
  EXPECT_STREQ(b, "xxz");
  char c[] = "a b c";
  // The new byte comes first and the one it replaces second.
  vzttl(c, 5, '_', ' ');
  EXPECT_STREQ(c, "a_b_c");
}

TEST_F(TextTest, UnquotesAndStopsAtTheFirstUndoubledQuote) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"'it''s'", "it's"},
      {"''", ""},
      {"'", ""},
      {"\"a\"\"b\"", "a\"b"},
      {"'abc", "abc"},        // no closing quote: the text ends the result
      {"'ab''", "ab'"},       // a doubled quote at the very end
      {"'ab'cd'", "ab"},      // an undoubled inner quote ends it
  };
  for (const Case& c : cases) {
    // Exactly the text's bytes, so a read or write past them shows under the sanitizer.
    std::vector<char> buf(c.text.begin(), c.text.end());
    int32_t n = wzstrpq(buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(n, static_cast<int32_t>(c.result.size())) << c.text;
    EXPECT_EQ(field(buf.data(), static_cast<size_t>(n)), c.result) << c.text;
    // The opening quote is always dropped, so the result is shorter than the text and its NUL fits
    // in the same bytes: "'abc" shrinks from four bytes to three and the NUL takes index 3.
    EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << c.text;
  }
  std::vector<char> closed{'\'', 'a', 'b', '\''};
  EXPECT_EQ(wzstrpq(closed.data(), 4), 2);
  EXPECT_EQ(closed[3], 0) << "the closing quote's place is cleared";
  EXPECT_EQ(wzstrpq(closed.data(), 0), 0);
}

TEST_F(TextTest, TranslatesThroughSessionTables) {
  char out[4] = {};
  // Table 2 raises and table 3 lowers letters; the digit passes through both unchanged.
  EXPECT_EQ(wztxxlt(2, "ab1", out, 3), 0);
  EXPECT_EQ(field(out, 3), "AB1");
  EXPECT_EQ(wztxxlt(3, "AB1", out, 3), 0);
  EXPECT_EQ(field(out, 3), "ab1");
  // Source and target may be the same bytes.
  char same[] = "mIx";
  EXPECT_EQ(wztxxlt(2, same, same, 3), 0);
  EXPECT_STREQ(same, "MIX");
  // Only the entry for 'a' is changed, so 'b' still maps to itself and the result is "zb".
  gcb()->xlate[4]['a'] = 'z';
  EXPECT_EQ(wztxxlt(4, "ab", out, 2), 0);
  EXPECT_EQ(field(out, 2), "zb");
  // An unknown table number is refused before a byte of the output is written.
  char untouched[3] = {'q', 'q', 'q'};
  EXPECT_EQ(wztxxlt(5, "ab", untouched, 2), qov::kBadTable);
  EXPECT_EQ(wztxxlt(-1, "ab", untouched, 2), qov::kBadTable);
  EXPECT_EQ(field(untouched, 3), "qqq");
}

TEST_F(TextTest, LooksUpSortedTables) {
  // Fixed-width names inside 12-byte rows; the lookup compares the first 8 bytes.
  const char rows[] = "ALPHA   1111BETA    2222GAMMA   3333";
  struct Case {
    const char* name;
    int32_t count, expected;
  };
  // A hit returns the row index. A miss returns minus the insertion index, less one: "CAT" belongs
  // before row 2 and gives -3, and an empty table gives -1. The name counts as blank-filled to
  // eight bytes, so "BETA" matches its padded row.
  const Case cases[] = {
      {"BETA", 3, 1}, {"ALPHA", 3, 0}, {"GAMMA   ", 3, 2}, {"AAA", 3, -1},
      {"CAT", 3, -3}, {"ZETA", 3, -4},  {"BETA", 0, -1},    {"ALPHA", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zlkupc2(c.name, wzstlen(c.name), rows, c.count, 8, 12), c.expected) << c.name;
  // NUL-terminated names, each compared with its own length.
  const char names[3][8] = {"AB", "ABC", "B"};
  // A width of -1 selects the NUL-terminated form, and 8 is still the distance between rows. Blank
  // padding applies here too, so "AB " finds "AB".
  EXPECT_EQ(zlkupc2("ABC", 3, names, 3, -1, 8), 1);
  EXPECT_EQ(zlkupc2("AB ", 3, names, 3, -1, 8), 0);
  EXPECT_EQ(zlkupc2("AA", 2, names, 3, -1, 8), -1);
  EXPECT_EQ(zlkupc2("C", 1, names, 3, -1, 8), -4);
}

// In a multi-byte session the case-blind routines ask the host instead of the tables.
struct MultibyteCalls {
  int cmn = 0, eqn = 0, cch = 0, rch = 0;
};
// The fakes are plain functions reached through the slot table and get no user pointer, so their
// counts must be global.
MultibyteCalls g_mb;

// A real comparison of the one-byte texts used below could only give -1, 0 or 1, so -7 proves that
// the fake answered.
int32_t fakeCmn(const char*, int32_t, const char*, int32_t) { return ++g_mb.cmn, -7; }
int32_t fakeEqn(const char*, int32_t, const char*, int32_t) { return ++g_mb.eqn, 1; }
// Mode 1 succeeds and any other mode fails. The '0' fill, against '1' in fakeRch, shows which of
// the two was reached.
int32_t fakeCch(const char* s, int32_t n, char* d, int32_t, int32_t mode) {
  ++g_mb.cch;
  for (int32_t i = 0; i < n; ++i) d[i] = '0';
  return mode == 1 ? 0 : -1;
}
int32_t fakeRch(const char* s, int32_t n, char* d, int32_t, int32_t mode) {
  ++g_mb.rch;
  for (int32_t i = 0; i < n; ++i) d[i] = '1';
  return mode == 1 ? 0 : -1;
}

TEST_F(TextTest, MultibyteSessionRoutesToVectorFour) {
  g_mb = {};
  mh::SlotTable& t = session().slots();
  t.set(hs_vec_wzsxcmn, hs_slot_wzsxcmn, reinterpret_cast<void*>(&fakeCmn));
  t.set(hs_vec_wzsxeqn, hs_slot_wzsxeqn, reinterpret_cast<void*>(&fakeEqn));
  t.set(hs_vec_wzsxcch, hs_slot_wzsxcch, reinterpret_cast<void*>(&fakeCch));
  t.set(hs_vec_wzsxrch, hs_slot_wzsxrch, reinterpret_cast<void*>(&fakeRch));
  session().setMultibyte(true);

  EXPECT_EQ(wzstcmn("a", 1, "b", 1), -7);
  // The texts differ, so the answer 1 can only come from the fake.
  EXPECT_EQ(wzsteqn("ab", 2, "xy", 2), 1);
  EXPECT_EQ(wzsteqn("ab", 2, "abc", 3), 0) << "different lengths never reach the host";
  char out[3] = {};
  EXPECT_EQ(wztxxlt(0, "ab", out, 2), 0);
  EXPECT_EQ(field(out, 2), "00");
  EXPECT_EQ(wztxxlt(1, "ab", out, 2), 0);
  EXPECT_EQ(field(out, 2), "11");
  EXPECT_EQ(wztxxlt(2, "ab", out, 2), 0);  // copy and the host's upper-casing
  EXPECT_EQ(field(out, 2), "AB");
  EXPECT_EQ(wztxxlt(3, "AB", out, 2), 0);
  EXPECT_EQ(field(out, 2), "ab");
  gcb()->xlate[4]['a'] = 'q';
  EXPECT_EQ(wztxxlt(4, "ab", out, 2), 0);  // table 4 always uses its table
  EXPECT_EQ(field(out, 2), "qb");
  // Counts of one also show that the unequal lengths stopped before the host and that tables 2 to
  // 4 called neither fakeCch nor fakeRch.
  EXPECT_EQ(g_mb.cmn, 1);
  EXPECT_EQ(g_mb.eqn, 1);
  EXPECT_EQ(g_mb.cch, 1);
  EXPECT_EQ(g_mb.rch, 1);
  EXPECT_EQ(wzstcom("a", 1, "b", 1), -1) << "wzstcom is never case-blind";

  // The fakes are still in their slots, so the flag alone decides the route: "a" equals "A" again
  // and the count stays at 1.
  session().setMultibyte(false);
  EXPECT_EQ(wzstcmn("a", 1, "A", 1), 0);
  EXPECT_EQ(g_mb.cmn, 1);
}

}  // namespace
