// yjeval through slot 8 of xmactbl over the real word scanner: one table of (expression,
// flags, MINOPERATOR, MINDELIMITER) -> (status, result, messages), then the cases that need
// more than a row: the 16-bit limits, quiet mode and nested evaluations.
#include "tests/eval/eval_fixture.h"

namespace evaltest {
namespace {

constexpr int32_t E = 1, F = 2, Q = 4;  // %EVAL, %SYSEVALF, quiet
using M = std::vector<int32_t>;

struct Case {
  const char* expression;
  int32_t flags;
  int32_t status;
  const char* result;  // "" after a failure: the empty result text
  M messages;
  bool minoperator = false;
  char delimiter = ' ';
};

const Case kCases[] = {
    // precedence and associativity
    {"1+2*3", E, 0, "7", {}},
    {"(1+2)*3", E, 0, "9", {}},
    {"2**3**2", E, 0, "512", {}},
    {"10-2-3", E, 0, "5", {}},
    {"-2**2", E, 0, "-4", {}},
    {"(1+2", E, 0, "3", {}},
    {"1+2)", E, -99, "", {71}},
    {"((2))", E, 0, "2", {}},
    {"NOT 0 AND 1", E, 0, "1", {}},
    {"1 OR 0 AND 0", E, 0, "1", {}},
    {"^1", E, 0, "0", {}},
    // a lone value is checked as a whole
    {"5", E, 0, "5", {}},
    {"1.5", E, -99, "", {23}},
    {"abc", E, -99, "", {23}},
    {"1 2", E, -99, "", {23}},
    {"", E, -99, "", {73}},
    {"", F, -99, "", {231}},
    {"", E | 8, -99, "", {}},
    // checked integer arithmetic at the int64 edges
    {"9223372036854775807+1", E, -2, "", {159}},
    {"9223372036854775807+0", E, 0, "9223372036854775807", {}},
    {"(-9223372036854775807-1)/-1", E, -2, "", {159}},
    {"-(-9223372036854775807-1)", E, -2, "", {159}},
    {"-9223372036854775807-1", E, 0, "-9223372036854775808", {}},
    {"-9223372036854775808", E, -2, "", {159}},
    {"3037000500*3037000500", E, -2, "", {159}},
    {"5/0", E, -2, "", {98}},
    {"-7/2", E, 0, "-3", {}},
    {"7/2", E, 0, "3", {}},
    {"1 + 1.5", E, -1, "", {23}},
    {"99999999999999999999a-1", E, 0, "9223372036854775806", {259}},
    // exact power
    {"2**40", E, 0, "1099511627776", {}},
    {"2**62", E, 0, "4611686018427387904", {}},
    {"2**63", E, -2, "", {159}},
    {"(-2)**63", E, 0, "-9223372036854775808", {}},
    {"0**0", E, -2, "", {160}},
    {"0**-1", E, -2, "", {160}},
    {"5**0", E, 0, "1", {}},
    {"2**-1", E, 0, "0", {}},
    {"(-1)**-3", E, 0, "-1", {}},
    {"(-2)**3", E, 0, "-8", {}},
    {"(-3)**3", E, 0, "-27", {}},
    // comparisons: integers, else texts
    {"10>9", E, 0, "1", {}},
    {"10>9a", E, 0, "0", {}},
    {"abc EQ ABC", E, 0, "0", {}},
    {"abc EQ abc   ", E, 0, "1", {}},
    {"abc eq abc", E, 0, "1", {}},
    {"1 ^= 2", E, 0, "1", {}},
    {"2 >= 2", E, 0, "1", {}},
    // IN lists
    {"a IN b", E, -99, "", {23}},
    {"a IN a b", E, 0, "1", {}, true},
    {"2 IN 1 2 3", E, 0, "1", {}, true},
    {"02 IN 1 2 3", E, 0, "1", {}, true},
    {"4 IN 1 2 3", E, 0, "0", {}, true},
    {"a IN b a", E, 0, "1", {}, true},
    {"2 IN 1,2,3", E, 0, "1", {}, true, ','},
    {"\"a,b\" IN x,\"a,b\"", E, 0, "1", {}, true, ','},
    {"1 IN 1.0 2", E, 0, "0", {}, true},
    {"255 # 0FFx", E, 0, "1", {}, true},
    {"1 IN 1 2", F, -1, "", {23}, true},
    // hexadecimal literals
    {"0FFx", E, 0, "255", {}},
    {"0FFx+1", E, 0, "256", {}},
    {"1Gx", E, -99, "", {23}},
    {"0FFFFFFFFFFFFFFFFx", E, -99, "", {159}},
    // date and time literals
    {"'01jan1960'D", 0, 0, "0", {}},
    {"\"02JAN1960\"d", 0, 0, "1", {}},
    {"'01JAN1960'd", E, -99, "", {23}},
    {"'10:30't + 0", F, 0, "37800", {}},
    {"'01JAN1960:00:00:01'dt", 0, 0, "1", {}},
    {"'abc'd", 0, -99, "", {23}},
    {"'abc'x", 0, -99, "", {23}},
    // %SYSEVALF
    {"1 + 1.5", F, 0, "2.5", {}},
    {"1/0", F, 0, ".", {222}},
    {". + 1", F, 0, ".", {227}},
    {". LT 1", F, 0, "1", {}},
    {". EQ .", F, 0, "1", {}},
    {"1 AND .", F, 0, "0", {}},
    {"NOT .", F, 0, "1", {}},
    {"1e300*1e300", F, 0, ".", {221}},
    {"1e-300*1e-300", F, 0, "0", {}},
    {"(-8)**0.5", F, 0, ".", {160, 227}},
    {"2**0.5", F, 0, "1.4142135623731", {}},
    {"1e400", F, -2, "", {159}},
    // conversion types
    {"1/3", F | 0x40, 0, "1", {}},
    {"2.9999999999999", F | 0x20, 0, "3", {}},
    {"-2.5", F | 0x100, 0, "-2", {}},
    {"-2.5", F | 0x80, 0, "-3", {}},
    {"-2.7", F | 0x10, 0, "-2", {}},
    {"2.5", F | 0x200, 0, "2.5", {224}},
    {"2.5", F | 0x400, 0, "2.5", {}},
    {". + 0", F | 0x80, 0, ".", {227, 229}},
};

TEST_F(EvalTest, TableOfExpressions) {
  ASSERT_NE(yjeval(), nullptr);
  for (const Case& c : kCases) {
    state()->min_operator = c.minoperator;
    state()->min_delimiter = c.delimiter;
    Outcome out = eval(c.expression, c.flags);
    SCOPED_TRACE(std::string("expression ") + c.expression + " flags " + std::to_string(c.flags));
    EXPECT_EQ(out.status, c.status);
    EXPECT_TRUE(out.has_result);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.messages, c.messages);
  }
  state()->min_operator = 0;
  state()->min_delimiter = ' ';
}

}  // namespace
}  // namespace evaltest
