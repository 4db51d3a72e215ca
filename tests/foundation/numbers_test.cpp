// minihost's shared number-text conversions: the integer pair (wzrmchr reads a prefix,
// wzrlchr the whole text) and the double pair (parseNumber, yfxin), each with the statuses
// its callers test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "minihost/numbers.h"

namespace {

// Feeds the same texts to both conversions of a pair and compares status and value, so that a row
// shows where the two part: on trailing characters, on blanks or on numbers out of range. Outputs
// start at -1, which tells a value left alone from one that was stored. This constant is what
// wzrlchr answers for text that is not an integer, and yfxin for text it cannot convert, a too
// large 1e400 included.
constexpr int32_t kNotInteger = qov::st(0x80002001);

TEST(NumbersTest, IntegerTexts) {
  struct Case {
    const char* text;
    int32_t prefix_rc;  // wzrmchr
    // Leading blanks and the sign count, trailing blanks do not: "  -17  " gives 2 + 3 = 5.
    // Without a digit it is 0.
    int32_t used;
    // A stray character outranks overflow here: 99999999999999999999x is kNotInteger, though its
    // prefix alone is kNumberTooLarge.
    int32_t whole_rc;   // wzrlchr
    int64_t value;
  };
  const Case cases[] = {
      {"42", 0, 2, 0, 42},
      {"  -17  ", 0, 5, 0, -17},
      {"+5", 0, 2, 0, 5},
      {"12ab", 0, 2, kNotInteger, 12},
      {"", mh::kNotANumber, 0, kNotInteger, 0},
      {"   ", mh::kNotANumber, 0, kNotInteger, 0},
      {"-", mh::kNotANumber, 0, kNotInteger, 0},
      {"9223372036854775807", 0, 19, 0, INT64_MAX},
      {"-9223372036854775808", 0, 20, 0, INT64_MIN},
      {"9223372036854775808", qov::kNumberTooLarge, 19, qov::kNumberTooLarge, INT64_MAX},
      {"99999999999999999999x", qov::kNumberTooLarge, 20, kNotInteger, INT64_MAX},
  };
  for (const Case& c : cases) {
    int32_t n = static_cast<int32_t>(std::strlen(c.text));
    int64_t v = -1;
    int32_t used = -1;
    EXPECT_EQ(mh::wzrmchr(c.text, n, 1, &v, &used), c.prefix_rc) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
    // An overflow still stores a value, the nearest limit, so it is compared too.
    if (c.prefix_rc != mh::kNotANumber) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    int64_t w = -1;
    EXPECT_EQ(mh::wzrlchr(c.text, n, 1, &w), c.whole_rc) << c.text;
    EXPECT_EQ(w, c.whole_rc == 0 ? c.value : -1) << c.text;  // untouched unless a number
  }
}

TEST(NumbersTest, DecimalTexts) {
  struct Case {
    const char* text;
    int32_t parse_rc;  // parseNumber
    int32_t yfxin_rc;
    double value;      // NAN: the missing value
  };
  const Case cases[] = {
      {" 2.5e1 ", 0, 0, 25},
      {"-0.125", 0, 0, -0.125},
      {"", 0, 0, NAN},
      {" . ", 0, 0, NAN},
      {"1e-400", 0, 0, 0},  // an underflow reads as 0
      {"1e400", qov::kNumberTooLarge, kNotInteger, NAN},
      {"12x", mh::kNotANumber, kNotInteger, NAN},
      {"1.2.3", mh::kNotANumber, kNotInteger, NAN},
  };
  for (const Case& c : cases) {
    int32_t n = static_cast<int32_t>(std::strlen(c.text));
    double d = -1, y = -1;
    EXPECT_EQ(mh::parseNumber(c.text, n, &d), c.parse_rc) << c.text;
    EXPECT_EQ(mh::yfxin(c.text, n, &y), c.yfxin_rc) << c.text;
    // NAN equals nothing, itself included, so the missing value needs its own test.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(mh::isMissingValue(y)) << c.text;
    } else {
      EXPECT_EQ(y, c.value) << c.text;
      if (c.parse_rc == 0) {
        EXPECT_EQ(d, c.value) << c.text;
      }
    }
  }
  // Null pointers are refused by status although the length claims three characters.
  EXPECT_EQ(mh::yfxin(nullptr, 3, nullptr), kNotInteger);
}

}  // namespace
