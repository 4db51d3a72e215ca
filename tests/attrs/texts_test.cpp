// Value texts and template variables: escaping, typed values as texts, the symbol-table
// lookups on data-term records, dynamic variables, names and literals, hexadecimal
// literals and the text buffer.
#include "tests/attrs/attrs_fixture.h"

namespace {

// Adds no state of its own. The tests pass text as a pointer with a length and build strings from
// both, not relying on a terminating zero.
class ValueTextsTest : public AttrsTest {};

TEST_F(ValueTextsTest, Escaping) {
  const char* t = "";
  int32_t n = 0;
  EXPECT_EQ(cleanString(sink, 0, &t, &n), 0);  // empty: the document is not asked
  EXPECT_EQ(n, 0);
  // Destination 28 escapes twice, so "a&b" comes out as a&amp;amp;b, while the others shown escape
  // once. Text without markup is the same either way.
  struct Case {
    const char* in;
    int32_t dest;
    const char* out;
  } cases[] = {{"a&b", 0, "a&amp;b"}, {"a&b", 28, "a&amp;amp;b"}, {"<x>", 5, "&lt;x&gt;"}, {"plain", 28, "plain"}};
  for (const Case& c : cases) {
    // The pointer and the length are both input and output: the call replaces them with the
    // escaped text, so they are set anew for each row.
    t = c.in;
    n = static_cast<int32_t>(std::strlen(c.in));
    ASSERT_EQ(cleanString(sink, c.dest, &t, &n), 0);
    EXPECT_EQ(std::string(t, n), c.out) << c.in << " " << c.dest;
  }
  // The upper-cased copy is interned; the stored text stays as it was.
  qov::Skey k = key("Mixed<Case");
  // The copy is upper-cased before it is escaped; the other way round the entity would read &LT;.
  ASSERT_EQ(varKeyToCleanString(k, nullptr, sink, 0, 1, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "MIXED&lt;CASE");
  EXPECT_EQ(text(k), "Mixed<Case");
  // Interning the same text again gives the same key, which shows that the stored entry was not
  // altered in place.
  EXPECT_EQ(mh::internText(nullptr, "Mixed<Case"), k);
}

TEST_F(ValueTextsTest, TypedValuesAsTexts) {
  struct Case {
    qov::pblk v;
    // Applies to pblkToStr alone; pblkToStr2 takes its memory from the pool and has no such limit.
    int32_t capacity;
    int32_t rc;
    std::string text;
  };
  qov::pblk ch{};
  ch.type = qov::PBT_CHAR;
  ch.value.c = 'z';
  // The missing codes -2, -1 and -3 read ".", "_" and "A", and a true boolean is written as 1 even
  // when it holds 5. Text beyond the capacity is cut while the code stays 0: 1234.5 in 4
  // characters gives 1234. An object has no text form and returns kBadValueType.
  const Case cases[] = {
      {qov::pbDouble(0, qov::missingDouble(-2)), 64, 0, "."},
      {qov::pbDouble(0, qov::missingDouble(-1)), 64, 0, "_"},
      {qov::pbDouble(0, qov::missingDouble(-3)), 64, 0, "A"},
      {qov::pbBool(0, 5), 64, 0, num("1")},
      {qov::pbInt32(0, -7), 64, 0, num("-7")},
      {qov::pbDouble(0, 1234.5), 4, 0, "1234"},
      {qov::pbString(0, "counted", 7), 3, 0, "cou"},
      {qov::pbSkey(0, key("stored")), 64, 0, "stored"},
      {qov::pbPtr(0, qov::PBT_CSTRING, "cstr"), 64, 0, "cstr"},
      {ch, 64, 0, "z"},
      {qov::pbObject(0, nullptr), 64, qov::kBadValueType, ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    // On failure this may remain negative, and the check below then reads an empty text.
    int32_t len = -1;
    EXPECT_EQ(pblkToStr(nullptr, &c.v, c.capacity, buf, &len), c.rc) << c.text;
    EXPECT_EQ(std::string(buf, len > 0 ? len : 0), c.text);
    char* block = nullptr;
    EXPECT_EQ(pblkToStr2(nullptr, &c.v, pool(), &block, &len), c.rc);
    // Rows with a small capacity are left out, since they expect cut text and this call is given
    // no capacity.
    if (c.rc == 0 && c.capacity == 64) EXPECT_EQ(std::string(block, len), c.text);
  }
}

TEST_F(ValueTextsTest, SymbolTableLookups) {
  // Expected answers of three lookups for one name: isStatVar, isStatConstVar and isStatConstExpr.
  struct Case {
    const char* name;
    int32_t stat_var;
    int16_t column;
    int32_t const_var;
    int16_t kind_plus1;
    std::string constant;
    int32_t const_expr;
  };
  // The first lookup tells whether the name is known, and its column flag separates Height from
  // the rest. The kind is 2 for numeric constants and expressions, 1 for character constants, 8
  // for the column, and 0 both for the unresolved U and for an unknown name. The expression code
  // is 1 with a value, 0 for no expression, -1 for unresolved and -2 for an expression lacking a
  // value.
  const Case cases[] = {
      {"Height", 1, 1, 1, 8, "", 0},           // a column
      {"N1", 1, 0, 1, 2, num("2.5"), 0},       // a numeric constant (not an expression)
      {"C1", 1, 0, 1, 1, "hello", 0},          // a character constant
      {"S1", 1, 0, 1, 1, "counted", 0},
      {"U", 1, 0, 1, 0, "", -1},               // unresolved
      {"E", 1, 0, 1, 2, "", -2},               // an expression without a value
      {"EV", 1, 0, 1, 2, num("0.25"), 1},
      {"nosuch", 0, 0, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    // Set to -1 so that an expected 0 must really have been written by the lookup.
    int16_t col = -1, kp1 = -1;
    qov::Skey k = nullptr;
    EXPECT_EQ(isStatVar(table, key(c.name), &col), c.stat_var) << c.name;
    EXPECT_EQ(col, c.column) << c.name;
    EXPECT_EQ(isStatConstVar(table, key(c.name), &k, &kp1), c.const_var) << c.name;
    EXPECT_EQ(kp1, c.kind_plus1) << c.name;
    // Expression rows are left out because their constant text is checked through isStatConstExpr
    // below. Wrapping one side in std::string compares the characters and not the pointers.
    if (c.name != std::string("EV") && c.name != std::string("E")) EXPECT_EQ(text(k), c.constant) << c.name;
    EXPECT_EQ(isStatConstExpr(table, key(c.name), &k), c.const_expr) << c.name;
    // The key is meaningful here just when the code is 1, as it still may hold the result of the
    // lookup before.
    if (c.const_expr == 1) EXPECT_EQ(text(k), c.constant) << c.name;
  }
}

TEST_F(ValueTextsTest, DynamicVariables) {
  qov::HostObject* first = mh::makeSymbolStore(pool());
  qov::HostObject* second = mh::makeSymbolStore(pool());
  ASSERT_EQ(mh::setSymbolValue(second, key("D"), qov::pbString(0, "Weight", 6)), 0);
  ASSERT_EQ(mh::setSymbolValue(first, key("F"), qov::pbSkey(0, key("fmt8."))), 0);
  ASSERT_EQ(mh::setSymbolValue(first, key("T"), qov::pbString(0, "a<b", 3)), 0);
  ASSERT_EQ(mh::setSymbolValue(first, key("I"), qov::pbInt32(0, 3)), 0);
  // The order of the search: D is absent from the first store and is found in the second.
  qov::HostObject* stores[] = {first, second};
  qov::Skey out = nullptr;
  EXPECT_EQ(lookupDynVar(key("D"), stores, 2, &out), 0);
  EXPECT_EQ(text(out), "Weight");
  // A variable that exists but holds a number still returns 0, with a null key. The key held
  // Weight before, so the null comes from this call.
  EXPECT_EQ(lookupDynVar(key("I"), stores, 2, &out), 0);
  EXPECT_EQ(out, nullptr);
  int16_t col = 0;
  // The value of D is the text Weight, which the table knows as a column, hence the flag 1.
  EXPECT_EQ(isDynVar(key("D"), stores, 2, table, &col), 1);
  EXPECT_EQ(col, 1);
  const char* t = nullptr;
  int32_t n = -1;
  // A quoted text is taken as a literal: its quotes go and the rest is escaped.
  EXPECT_EQ(resolveDynAsCleanConstStr(key("'x&y'"), stores, 2, nullptr, sink, 0, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "x&amp;y");
  EXPECT_EQ(resolveDynAsCleanConstStr(key("T"), stores, 2, nullptr, sink, 0, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "a&lt;b");
  // An unquoted name found in no store gives an empty text, not the name itself, and still returns
  // 0.
  EXPECT_EQ(resolveDynAsCleanConstStr(key("unknown"), stores, 2, nullptr, sink, 0, &t, &n), 0);
  EXPECT_EQ(n, 0);
  // Unlike the call above, a name found in no store is taken as the format itself.
  EXPECT_EQ(resolveDynAsFormat(key("dollar8.2"), stores, 2, nullptr, sink, 0, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "dollar8.2");
  EXPECT_EQ(resolveDynAsFormat(key("F"), stores, 2, nullptr, sink, 0, &t, &n), 0);
  EXPECT_EQ(std::string(t, n), "fmt8.");
}

TEST_F(ValueTextsTest, NamesAndLiterals) {
  qov::Skey out = nullptr;
  // A null result means that the name can be used as it is and needs no literal.
  EXPECT_EQ(makeNLiteral(key("valid_name1"), nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(makeNLiteral(key("a b"), nullptr, &out), 0);
  EXPECT_EQ(text(out), "'a b'n");
  // A 200-character name with quotes: the literal is sized from the text.
  std::string longName;
  // Gives 200 characters of which 50 are quotes. With these doubled and 3 characters around them,
  // the literal has 253.
  for (int i = 0; i < 50; ++i) longName += "x'y ";
  ASSERT_EQ(longName.size(), 200u);
  std::string want = "'";
  for (char c : longName) want += c == '\'' ? std::string("''") : std::string(1, c);
  want += "'n";
  EXPECT_EQ(makeNLiteral(key(longName), nullptr, &out), 0);
  EXPECT_EQ(text(out), want);
  EXPECT_EQ(makeZname(key("ok_name"), nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  // Blanks and hyphens turn into underscores, and a leading digit gets one put before it.
  EXPECT_EQ(makeZname(key("1 bad-name"), nullptr, &out), 0);
  EXPECT_EQ(text(out), "_1_bad_name");
  // The text has 45 characters and the result is cut to 32.
  EXPECT_EQ(makeZname(key(std::string(40, 'q') + " tail"), nullptr, &out), 0);
  EXPECT_EQ(text(out), std::string(32, 'q'));

  // A good literal returns 128 and its bare digits, with either quote and x in either case. A
  // digit that is not hexadecimal returns -1, and seven digits return -2 with the whole literal. A
  // text without the x, or without a matching pair of quotes, returns 0.
  struct Hex {
    const char* text;
    int32_t rc;
    const char* digits;
  } hex[] = {{"'00E9'x", 128, "00E9"}, {"\"1F600\"X", 128, "1F600"}, {"'00G9'x", -1, "00G9"},
             {"'1234567'x", -2, "'1234567'x"}, {"'00E9'", 0, ""}, {"'x", 0, ""}, {"'00E9\"x", 0, ""}};
  for (const Hex& h : hex) {
    const char* d = nullptr;
    int32_t count = 0;
    EXPECT_EQ(checkUnicodeHexLiteral(h.text, static_cast<int32_t>(std::strlen(h.text)), &d, &count), h.rc) << h.text;
    // For code 0 no digits are compared, as the text was not a hexadecimal literal.
    if (h.rc != 0) EXPECT_EQ(std::string(d, count), h.digits) << h.text;
  }
}

TEST_F(ValueTextsTest, BuffersAndAppending) {
  xob::StgBuffer b{};
  ASSERT_EQ(stgInitBuffer(&b, 8, pool()), 0);
  EXPECT_EQ(b.capacity, 8u);
  std::memcpy(b.data, "abcd", 4);
  // The count of used bytes is kept by the caller, and the extension below works from it.
  b.used = 4;
  // Room is counted from the used bytes, not from the old capacity: 4 + 100 = 104, not 108. The
  // four bytes already written are carried over.
  ASSERT_EQ(stgExtendBuffer(&b, 100, pool()), 0);
  EXPECT_EQ(b.capacity, 104u);
  EXPECT_EQ(std::string(b.data, 4), "abcd");
  EXPECT_EQ(stgFreeBuffer(&b, pool()), 0);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_EQ(b.data, nullptr);

  char dst[8];
  int32_t n = 0;
  // All 8 bytes hold text and none is kept for a terminating zero.
  EXPECT_EQ(stgAppendString(dst, 8, &n, "0123456789", 10), xob::kTextCut);
  EXPECT_EQ(n, 8);
  // Despite the 8 left by the call before, the text starts at the beginning of the buffer, and the
  // length is set to 3 rather than added to.
  EXPECT_EQ(stgAppendString(dst, 8, &n, "abc", 3), 0);
  EXPECT_EQ(n, 3);
  // In a multi-byte session the cut never splits a character: "é" is two bytes.
  qov::EncodingDesc utf8{1, 1, {}, "utf-8"};
  // The encoding is global state and its replacement a local variable, so the old pointer must be
  // put back before this test returns.
  qov::EncodingDesc* saved = qov::gcb()->encoding;
  qov::gcb()->encoding = &utf8;
  // The first four bytes end exactly after the two-byte character, so it is kept whole.
  EXPECT_EQ(stgAppendString(dst, 4, &n, "ab\xc3\xa9z", 5), xob::kTextCut);
  EXPECT_EQ(n, 4);
  // Three bytes would take just half of that character, so the cut moves back to 2.
  EXPECT_EQ(stgAppendString(dst, 3, &n, "ab\xc3\xa9z", 5), xob::kTextCut);
  EXPECT_EQ(n, 2);
  // The checks in between are EXPECT, which does not return from the test on failure, so this line
  // is still reached.
  qov::gcb()->encoding = saved;
}

}  // namespace
