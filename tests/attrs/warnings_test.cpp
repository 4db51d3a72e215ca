// Template warnings and the token readers: the warning is written unless output delivery
// is quiet and the debug word "graftpl" is off; the readers split quoted and blank texts.
#include "tests/attrs/attrs_fixture.h"

namespace {

class TemplateWarningsTest : public AttrsTest {};

// The debug word goes to the base constructor, so it holds for the whole of each test in this
// fixture.
class TemplateWarningsDebugTest : public AttrsTest {
 protected:
  TemplateWarningsDebugTest() : AttrsTest({"DEBUG=graftpl"}) {}
};

// Makes the same rejected call twice, quiet and then not. Both return 0: an out-of-range option is
// ignored, not treated as a failure.
TEST_F(TemplateWarningsTest, QuietOutputWritesNothing) {
  mh::setOutputQuiet(true);
  EXPECT_EQ(addPosIntAttribute(bag, "n", 1, 0), 0);
  EXPECT_EQ(warnings(), "");
  EXPECT_EQ(entries(), "");
  mh::setOutputQuiet(false);
  EXPECT_EQ(addPosIntAttribute(bag, "n", 1, 0), 0);
  // Recorded as the message number, then the arguments joined by "|". The option name "n" arrives
  // in upper case.
  EXPECT_EQ(warnings(), "795: N|0\n");
  EXPECT_EQ(mh::sessionLog().entries().back().text, "WARNING: N=0 must be greater than 0. The option is ignored.");
}

TEST_F(TemplateWarningsDebugTest, DebugWordWritesWhileQuiet) {
  mh::setOutputQuiet(true);
  EXPECT_EQ(addPosIntAttribute(bag, "n", 1, 0), 0);
  EXPECT_EQ(warnings(), "795: N|0\n");
  // The debug word brings back the warning record only; the session log stays empty while output
  // is quiet.
  EXPECT_EQ(entries(), "");
}

TEST_F(TemplateWarningsTest, UserTextsAreValuesNeverFormats) {
  // A "%" in a user's text is printed as it stands.
  EXPECT_EQ(addDblFromSkeyAttribute(bag, "w%s", 3, nullptr, key("%d%s%n")), 0);
  // Only the attribute name is upper-cased, its "%s" included; the value keeps its lower-case
  // letters.
  EXPECT_EQ(warnings(), "885: W%S|%d%s%n\n");
}

TEST_F(TemplateWarningsTest, TokenReaders) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;  // each with its delimiter first
    int32_t left;                     // the remaining length at the end
  } cases[] = {
      {"   ", {" "}, 0},
      {"'a b' c", {"'a b", " c"}, 0},
      {"'abc", {"'abc"}, -1},
      {"\"x\"\"y\"", {"\"x", "\"y"}, 0},
      {"a  b ", {" a", " b", " "}, 0},
      {"''", {"'"}, 0},
  };
  for (const Case& c : cases) {
    const char* cur = c.text;
    int32_t left = static_cast<int32_t>(std::strlen(c.text));
    std::vector<std::string> got;
    // The body must run at least once, since an all-blank text still gives one empty token. In "a
    // b " the last blank is still left after "b", so a third, empty token follows.
    do {
      const char* tok = nullptr;
      char delim = 0;
      int32_t n = stgGetNextToken(&cur, &left, &tok, &delim);
      got.push_back(std::string(1, delim) + std::string(tok, n));
    } while (left > 0);
    EXPECT_EQ(got, c.tokens) << c.text;
    // An unterminated quote ends at -1 instead of 0, so loops over this reader have to test for ">
    // 0", not "!= 0".
    EXPECT_EQ(left, c.left) << c.text;
  }
  const char* cur = "fill = red";
  int32_t left = 10;
  const char* name = nullptr;
  // The blank before "=" is skipped and "=" is consumed, but the blank after it stays in the rest.
  EXPECT_EQ(stgGetNextNameToken(&cur, &left, &name), 4);
  EXPECT_EQ(std::string(name, 4), "fill");
  EXPECT_EQ(std::string(cur, left), " red");
  cur = " =x";
  left = 3;
  // An empty name still consumes the leading blank and stops on "=".
  EXPECT_EQ(stgGetNextNameToken(&cur, &left, &name), 0);
  EXPECT_EQ(std::string(cur, left), "=x");
  cur = "novalue";
  left = 7;
  // Without any "=" nothing is consumed, so the caller can read the same text another way.
  EXPECT_EQ(stgGetNextNameToken(&cur, &left, &name), 0);
  EXPECT_EQ(left, 7);
  char buf[4];
  // The copy stops at the buffer size and fills all four bytes, leaving no room for a terminator;
  // hence the explicit length below.
  EXPECT_EQ(stgUpcaseCopyBuf("abcdef", 6, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ABCD");
}

// Empty, unterminated and 65,535-character texts end without a crash or a hang.
TEST_F(TemplateWarningsTest, EmptyUnterminatedAndLongTexts) {
  std::string big(65535, 'x');
  // The opening quote is never closed, and blanks stand at 100, 197, 294 and so on inside it.
  big[0] = '\'';
  for (size_t i = 100; i < big.size(); i += 97) big[i] = ' ';
  for (const std::string& t : {std::string(), std::string("'"), std::string("\""), big}) {
    qov::Skey k = key(t);
    reset();
    // Any count of zero or more passes; what matters is that each reader returns without a
    // negative status.
    EXPECT_GE(strListToEvents(k, "i", 1, nullptr, 28, sink), 0);
    EXPECT_GE(strNumListToEvents(k, "i", 1, 0, "O", 1, nullptr, 0, sink), 0);
    EXPECT_GE(addCleanSkeyAttribute(bag, "t", 1, nullptr, sink, 28, 1, k), 0);
    EXPECT_GE(addSkeyAttribute(bag, "s", 1, nullptr, k), 0);
    EXPECT_GE(addColorStyleRefAttribute(bag, "c", 1, k, nullptr, style, sink), 0);
    EXPECT_GE(addLengthListAttribute(bag, "w", 1, nullptr, 480, k, 96), 0);
    qov::Skey lit = nullptr;
    EXPECT_EQ(makeNLiteral(k, nullptr, &lit), 0);
    EXPECT_EQ(makeZname(k, nullptr, &lit), 0);
  }
}

}  // namespace
