// The evaluator's arithmetic without the host: checked integer operations at the int64
// edges, exact integer power, zpower's statuses, IEEE outcomes, conversion types and the
// IN-list item scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/invoke/eval_arith.h"

using namespace qov;
using namespace qov::eval;

namespace {

constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;

// The value column counts only where no fault is expected. The two squares straddle the limit:
// 3037000499 squared is 9223372030926249001 and fits, while 3037000500 squared is
// 9223372037000250000 and exceeds kMax. Division truncates toward zero, and a negative exponent
// gives the truncated reciprocal: 0 for a base of 2, but 1 or -1 for a base of -1.
TEST(EvalArith, IntegerOperationsAreCheckedAtTheEdges) {
  struct Case {
    int32_t code;
    int64_t a, b;
    IntFault fault;
    int64_t value;
  } cases[] = {
      {kOpAdd, kMax, 1, IntFault::kOverflow, 0},
      {kOpAdd, kMax, -1, IntFault::kNone, kMax - 1},
      {kOpAdd, kMin, -1, IntFault::kOverflow, 0},
      {kOpAdd, kMax, kMin, IntFault::kNone, -1},  // |a|+|b| passes MAX, the sum does not
      {kOpSub, kMin, 1, IntFault::kOverflow, 0},
      {kOpSub, -1, kMax, IntFault::kNone, kMin},
      {kOpSub, 0, kMin, IntFault::kOverflow, 0},
      {kOpMul, 3037000500, 3037000500, IntFault::kOverflow, 0},
      {kOpMul, 3037000499, 3037000499, IntFault::kNone, 9223372030926249001},
      {kOpMul, kMin, -1, IntFault::kOverflow, 0},
      {kOpMul, kMin, 1, IntFault::kNone, kMin},
      {kOpDiv, kMin, -1, IntFault::kOverflow, 0},
      {kOpDiv, 5, 0, IntFault::kDivideByZero, 0},
      {kOpDiv, -7, 2, IntFault::kNone, -3},
      {kOpDiv, 7, 2, IntFault::kNone, 3},
      {kOpMinus, kMin, 0, IntFault::kOverflow, 0},
      {kOpMinus, kMax, 0, IntFault::kNone, -kMax},
      {kOpPow, 2, 40, IntFault::kNone, 1099511627776},
      {kOpPow, 2, 62, IntFault::kNone, int64_t{1} << 62},
      {kOpPow, 2, 63, IntFault::kOverflow, 0},
      {kOpPow, -2, 63, IntFault::kNone, kMin},
      {kOpPow, -2, 3, IntFault::kNone, -8},
      {kOpPow, -3, 3, IntFault::kNone, -27},
      {kOpPow, 10, 18, IntFault::kNone, 1000000000000000000},
      {kOpPow, 10, 19, IntFault::kOverflow, 0},
      {kOpPow, 3, 40, IntFault::kOverflow, 0},
      {kOpPow, 1, kMax, IntFault::kNone, 1},
      {kOpPow, -1, kMax, IntFault::kNone, -1},
      {kOpPow, 5, 0, IntFault::kNone, 1},
      {kOpPow, 0, 0, IntFault::kBadPower, 0},
      {kOpPow, 0, -1, IntFault::kBadPower, 0},
      {kOpPow, 2, -1, IntFault::kNone, 0},
      {kOpPow, -1, -3, IntFault::kNone, -1},
      {kOpPow, -1, -2, IntFault::kNone, 1},
      {kOpPow, kMin, -1, IntFault::kNone, 0},
      {kOpAnd, 2, 0, IntFault::kNone, 0},
      {kOpOrM, 0, -5, IntFault::kNone, 1},
      {kOpNotM, 0, 0, IntFault::kNone, 1},
  };
  for (const Case& c : cases) {
    int64_t v = 0;
    IntFault f = intArith(c.code, c.a, c.b, &v);
    EXPECT_EQ(f, c.fault) << c.code << ": " << c.a << ", " << c.b;
    // Values are compared only when both sides report no fault, so a wrong fault shows up once,
    // without a second failure about a meaningless value.
    if (f == IntFault::kNone && c.fault == IntFault::kNone) {
      EXPECT_EQ(v, c.value) << c.code << ": " << c.a;
    }
  }
  int64_t m = 0;
  // The magnitude of kMin is kMax + 1, which no int64 holds, so yjllabs must return false. kMin +
  // 1 is the lowest input that has one.
  EXPECT_FALSE(yjllabs(kMin, &m));
  EXPECT_TRUE(yjllabs(kMin + 1, &m));
  EXPECT_EQ(m, kMax);
}

// Status 1 is overflow, 2 a negative base whose exponent is fractional or, like 1e300, huge, and 3
// a zero base with an exponent of zero or less. A result too small for a double is a plain 0 with
// status 0, as for 1e-300 ** 10.
TEST(EvalArith, ZpowerStatuses) {
  struct Case {
    double x, y;
    int32_t status;
    double value;  // checked when status is 0
  } cases[] = {
      {-8, 1.0 / 3, 2, 0}, {2, 1024, 1, 0},   {2, 1023, 0, 8.98846567431158e307},
      {0, 0, 3, 0},        {0, -1, 3, 0},     {0, 3, 0, 0},
      {5, 0, 0, 1},        {2, -1, 0, 0.5},   {-2, 3, 0, -8},
      {-1, 1e300, 2, 0},   {1, 1e300, 0, 1},  {0.5, 1e160, 0, 0},
      {2, 1e160, 1, 0},    {2, -1e160, 0, 0}, {1e-300, 10, 0, 0},
      {-2, 2, 0, 4},       {2, 0.5, 0, 1.4142135623730951},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes the comparison fail if zpower leaves the status unwritten.
    int32_t status = -1;
    double v = zpower(&status, c.x, c.y);
    EXPECT_EQ(status, c.status) << c.x << " ** " << c.y;
    if (c.status == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.x << " ** " << c.y;
    } else {
      EXPECT_TRUE(isMissing(v)) << c.x << " ** " << c.y;
    }
  }
}

// The trap comes back beside the value. 1e300 squared would be 1e600, above the double range, and
// 1e-300 squared falls below it; the inexact 1 / 3 raises none.
TEST(EvalArith, FloatingOperationsReportTheTrapTheyRaise) {
  EXPECT_EQ(floatArith(kOpMul, 1e300, 1e300).trap, kTrapOverflow);
  EXPECT_EQ(floatArith(kOpMul, 1e-300, 1e-300).trap, kTrapUnderflow);
  EXPECT_EQ(floatArith(kOpAdd, 1.5, 1).trap, 0);
  EXPECT_EQ(floatArith(kOpAdd, 1.5, 1).value, 2.5);
  EXPECT_EQ(floatArith(kOpDiv, 1, 3).trap, 0);
}

// The return value is a width: 1 for the boolean type, 32 for the others. kConvInteger takes
// 2.9999999999999 to 3, so it forgives a tiny error, while kConvRound leaves 2.5 as it is and
// reports 224.
TEST(EvalArith, ConversionTypes) {
  struct Case {
    uint32_t type;
    double in, out;
    int32_t message, width;
  } cases[] = {
      {kConvBoolean, 1.0 / 3, 1, 0, 1},
      {kConvBoolean, 0, 0, 0, 1},
      {kConvInteger, 2.9999999999999, 3, 0, 32},
      {kConvTruncate, -2.7, -2, 0, 32},
      {kConvInteger, 1e300, 1e300, 0, 32},
      {kConvCeil, -2.5, -2, 0, 32},
      {kConvFloor, -2.5, -3, 0, 32},
      {kConvFloor, 1.5, 1, 0, 32},
      {kConvRound, 2.5, 2.5, 224, 32},
      {kConvDefault, 2.5, 2.5, 0, 32},
      {0, 7.25, 7.25, 0, 32},
  };
  for (const Case& c : cases) {
    double v = c.in;
    int32_t message = -1;
    EXPECT_EQ(convertValue(c.type, &v, &message), c.width) << c.type << " " << c.in;
    EXPECT_EQ(v, c.out) << c.type << " " << c.in;
    EXPECT_EQ(message, c.message) << c.type << " " << c.in;
  }
  // These four types keep a missing value missing and report 229, whereas the boolean type below
  // turns it into 0.
  for (uint32_t type : {kConvTruncate, kConvInteger, kConvFloor, kConvCeil}) {
    double v = missingValue();
    int32_t message = 0;
    convertValue(type, &v, &message);
    EXPECT_EQ(message, 229);
    EXPECT_TRUE(isMissing(v));
  }
  double v = missingValue();
  int32_t message = 0;
  EXPECT_EQ(convertValue(kConvBoolean, &v, &message), 1);
  EXPECT_EQ(v, 0);
}

TEST(EvalArith, MissingValuesOrderBelowNumbersAndBySortKey) {
  double m = missingValue();
  EXPECT_EQ(missingSortKey(m), 2);
  EXPECT_LT(floatOrder(m, -1e300), 0);
  EXPECT_GT(floatOrder(1, m), 0);
  EXPECT_EQ(floatOrder(m, m), 0);
  // These bits form a NaN, for which the built-in < and == are false, so the order has to come
  // from floatOrder: sort key 1 goes before key 2.
  double underscore = std::bit_cast<double>(0xFFFFFF0000000000ull);  // sort key 1
  EXPECT_LT(floatOrder(underscore, m), 0);
}

// inner counts the characters between the quotes: 9 for the date and 9 for the time make 18 in the
// datetime row. It is checked only when a literal is recognised. The suffix may be in either case,
// which is why the scanner is given the upcase table.
TEST(EvalArith, DateLiteralShapes) {
  uint8_t upcase[256];
  for (int c = 0; c < 256; ++c) upcase[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  struct Case {
    const char* text;
    Literal kind;
    int32_t inner;
  } cases[] = {
      {"'10:30't", Literal::kTime, 5},
      {"'01JAN1960:00:00:00'dt", Literal::kDatetime, 18},
      {"'01jan1960'D", Literal::kDate, 9},
      {"\"01jan1960\"d", Literal::kDate, 9},
      {"''d", Literal::kDate, 0},
      {"'dt", Literal::kNone, 0},  // the quote before the suffix is the opening one
      {"'t", Literal::kNone, 0},
      {"''dt", Literal::kDatetime, 0},
      {"'abc'x", Literal::kNone, 0},
      {"'abc\"d", Literal::kNone, 0},
      {"abc'd", Literal::kNone, 0},
  };
  for (const Case& c : cases) {
    int32_t inner = -7;
    EXPECT_EQ(dateLiteral(c.text, static_cast<int32_t>(std::strlen(c.text)), upcase, &inner), c.kind) << c.text;
    if (c.kind != Literal::kNone) {
      EXPECT_EQ(inner, c.inner) << c.text;
    }
  }
}

// nextval gets a writable copy with a closing zero, and end points at that zero. Each search
// resumes one past stop, the delimiter. After the last item this can be one past end, where
// nextval has to answer null to finish the loop.
std::vector<std::string> items(std::string list, char delimiter) {
  std::vector<char> buffer(list.begin(), list.end());
  buffer.push_back(0);
  char* end = buffer.data() + list.size();
  std::vector<std::string> out;
  char* stop = nullptr;
  for (char* item = nextval(buffer.data(), delimiter, end, &stop); item;
       item = nextval(stop + 1, delimiter, end, &stop))
    out.emplace_back(item, static_cast<size_t>(stop - item));
  return out;
}

TEST(EvalArith, InListItems) {
  using V = std::vector<std::string>;
  EXPECT_EQ(items("1 2 3", ' '), (V{"1", "2", "3"}));
  EXPECT_EQ(items("1,2,3", ','), (V{"1", "2", "3"}));
  EXPECT_EQ(items("1,,3", ','), (V{"1", "", "3"}));
  // The blank after the comma is dropped, the quotes stay in the item, and the comma inside them
  // does not split it.
  EXPECT_EQ(items("a, \"b,c\",d", ','), (V{"a", "\"b,c\"", "d"}));
  EXPECT_EQ(items("'x y' z", ' '), (V{"'x y'", "z"}));
  // An unclosed quote takes the rest of the list, delimiter included.
  EXPECT_EQ(items("\"open,", ','), (V{"\"open,"}));
  EXPECT_EQ(items("", ' '), V{});
}

}  // namespace
