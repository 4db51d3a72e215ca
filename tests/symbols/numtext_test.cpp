// The macro module's text and number helpers, compiled here directly: they touch no host
// service.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "shell/symbols/numtext.cpp"

namespace {

// Zero still takes one digit. The cases on both sides of a power of ten, 999 and 1000, catch a
// width that is off by one, and UINT64_MAX needs all 20 digits.
TEST(NumberText, DigitWidths) {
  struct {
    uint64_t value;
    int32_t width;
  } cases[] = {{0, 1}, {9, 1}, {999, 3}, {1000, 4}, {1000000000000000000ull, 19}, {UINT64_MAX, 20}};
  for (auto& c : cases) EXPECT_EQ(zlwidth(c.value), c.width) << c.value;
}

// Numbers are set to the right with blanks before them, and the sign takes a position: -12 in
// width 4 is " -12". A number that does not fit fills the whole field with asterisks and returns
// an error status, so -5 fails in width 1.
TEST(NumberText, IntegersIntoFields) {
  struct {
    int64_t value;
    int32_t width;
    const char* field;
    int32_t rc;
  } cases[] = {
      {-12, 4, " -12", 0},
      {123, 2, "**", qov::st(0x8000200d)},
      {-5, 1, "*", qov::st(0x8000200d)},
      {0, 3, "  0", 0},
      {INT64_MIN, 20, "-9223372036854775808", 0},
      {INT64_MIN, 19, "*******************", qov::st(0x8000200d)},
  };
  for (auto& c : cases) {
    char field[32] = {};
    EXPECT_EQ(wzclchr(c.value, field, c.width), c.rc) << c.value;
    // Compares exactly width bytes, since the result is a fixed field.
    EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.field);
  }
  // A null field or a width of 0 returns 0 and writes nothing.
  EXPECT_EQ(wzcmchr(5, nullptr, 4), 0);
  char untouched[2] = {'x', 0};
  EXPECT_EQ(wzcmchr(5, untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'x');
}

// Length is that of the text without its outer blanks, and start is its offset after the move.
// Centring puts the odd blank on the right: "abc" in 6 leaves 3 blanks, so 1 goes before it and 2
// after. The unknown mode 'x' moves nothing but still reports both numbers.
TEST(NumberText, Justification) {
  struct {
    const char* field;
    char mode;
    const char* result;
    int32_t length, start;
  } cases[] = {
      {"  ab  ", 'l', "ab    ", 2, 0}, {"  ab  ", 'r', "    ab", 2, 4},
      {"  ab  ", 'c', "  ab  ", 2, 2}, {"  abc ", 'c', " abc  ", 3, 1},
      {"  ab  ", 'x', "  ab  ", 2, 2}, {"      ", 'L', "      ", 0, 0},
  };
  for (auto& c : cases) {
    std::string f = c.field;
    // Starting at -1 shows that both are written even for a blank field, where they become 0.
    int32_t length = -1, start = -1;
    wzstjls(f.data(), static_cast<int32_t>(f.size()), c.mode, &length, &start);
    EXPECT_EQ(f, c.result) << c.field << " " << c.mode;
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(start, c.start);
  }
  std::string f = " x ";
  EXPECT_EQ(wzstjus(f.data(), 3, 'R'), 1);
  EXPECT_EQ(f, "  x");
}

// An empty text counts as all equal for vzatl, while the index searches return -1 when nothing is
// found.
TEST(NumberText, ByteScans) {
  EXPECT_EQ(vzatl('a', "", 0), 1);
  EXPECT_EQ(vzatl('a', "aaa", 3), 1);
  EXPECT_EQ(vzatl('a', "aab", 3), 0);
  EXPECT_EQ(wzstnot("aab", 3, 'a'), 2);
  EXPECT_EQ(wzstnot("aaa", 3, 'a'), -1);
  EXPECT_EQ(wzstnot(nullptr, 3, 'a'), -1);
  uint8_t table[256] = {};
  table[static_cast<uint8_t>(';')] = 1;
  EXPECT_EQ(vzstl("ab;c", 4, table), 2);
  EXPECT_EQ(vzstl("abc", 3, table), -1);
  char text[] = "a-b-c";
  // The new byte comes before the old one in the arguments.
  wzstrnc(text, 5, '+', '-');
  EXPECT_STREQ(text, "a+b+c");
  wzstrnc(nullptr, 5, '+', '-');
}

}  // namespace
