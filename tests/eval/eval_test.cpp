// yjeval through slot 8 of xmactbl over the real word scanner: one table of (expression,
// flags, MINOPERATOR, MINDELIMITER) -> (status, result, messages), then the cases that need
// more than a row: the 16-bit limits, quiet mode and nested evaluations.
#include "tests/eval/eval_fixture.h"

#include "minihost/eval/eval_host.h"
#include "minihost/pools.h"
#include "shell/invoke/eval_arith.h"

// Pastes the service name into its type, vector and slot constants and looks the entry up in the
// current session at each use, so a Session must be alive wherever this appears.
#define SVC(name) \
  (*reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

namespace evaltest {
namespace {

// Rows also pass 0, which evaluates date literals, and add higher bits to F that choose the
// conversion: F | 0x80 takes -2.5 down to -3, F | 0x100 takes it up to -2.
constexpr int32_t E = 1, F = 2, Q = 4;  // %EVAL, %SYSEVALF, quiet
using M = std::vector<int32_t>;

// In the rows, -99 goes with a refused expression or final value, -1 with an unusable operand, and
// -2 with failed arithmetic or an operand out of range. Rows for a working IN set minoperator;
// without it the word is plain text, and a IN b fails with 23.
struct Case {
  const char* expression;
  int32_t flags;
  int32_t status;
  const char* result;  // "" after a failure: the empty result text
  M messages;
  bool minoperator = false;
  char delimiter = ' ';
};

// Prefix minus binds more loosely than **, so -2**2 is -4. 9223372036854775808 fails even behind a
// minus, because its digits are read as a positive operand first. In 10>9a the right side is no
// integer, so texts are compared and "1" sorts before "9". (1e15+0.3)-1e15 gives 0.25 because
// doubles near 1e15 lie 0.125 apart and 0.3 rounds to two steps. Results are written with 15
// significant digits: 1.4142135623730951 becomes 1.41421356237310 and drops its last zero.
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
    {"1+", E, -1, "", {23}},
    {"()", E, -99, "", {23}},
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
    // inside macro quoting the mnemonics are words, the symbols stay operators
    {"\x01" "a EQ a" "\x02", E, -99, "", {23}},
    {"\x01" "a = a" "\x02", E, 0, "1", {}},
    {"\x01" "1+1" "\x02", E, 0, "2", {}},
    // IN lists
    {"a IN b", E, -99, "", {23}},
    {"a IN a b", E, 0, "1", {}, true},
    {"2 IN 1 2 3", E, 0, "1", {}, true},
    {"02 IN 1 2 3", E, 0, "1", {}, true},
    {"4 IN 1 2 3", E, 0, "0", {}, true},
    {"a IN b a", E, 0, "1", {}, true},
    {"b IN a + b", E, 0, "1", {}, true},  // after IN a lone operator symbol is an item
    {"2 IN 1,2,3", E, 0, "1", {}, true, ','},
    {"\"a,b\" IN x,\"a,b\"", E, 0, "1", {}, true, ','},
    {"1 IN 1.0 2", E, 0, "0", {}, true},
    {"255 # 0FFx", E, 0, "1", {}, true},
    {"1 IN 1 2", F, -1, "", {23}, true},
    {"1 IN 1", F, -69, "", {}, true},  // the internal-error report
    // hexadecimal literals
    {"0FFx", E, 0, "255", {}},
    {"0FFx+1", E, 0, "256", {}},
    {"1Gx", E, -99, "", {23}},
    {"0FFFFFFFFFFFFFFFFx", E, -99, "", {159}},
    {"0FFFFFFFFFFFFFFFFx+1", E, -2, "", {159}},  // no int64 holds the operand
    {"0FFFFFFFFFFFFFFFx - 1", E, 0, "1152921504606846974", {}},  // read exactly, not through a double
    {"20000000000001x = 9007199254740993", E, 0, "1", {}},
    {"7FFFFFFFFFFFFFFFx", E, 0, "9223372036854775807", {}},
    {"8000000000000000x+0", E, -2, "", {159}},
    {"9007199254740993 IN 20000000000001x", E, 0, "1", {}, true},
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
    {"(-8)**0.5", F, 0, ".", {160, 227}},
    {"2**0.5", F, 0, "1.4142135623731", {}},
    {"1e400", F, -2, "", {991}},  // the floating overflow, not the integer one
    {"2**1024", F, 0, ".", {221}},
    // floating operands are carried with every digit between reductions
    {"(1e15+0.3)-1e15", F, 0, "0.25", {}},
    {"-4503599627370495.5", F | 0x100, 0, "-4503599627370495", {}},
    {"1.7976931348623157e308 + 0 + 0", F, 0, "1.79769313486232e+308", {}},
    {"0.1+0.2", F, 0, "0.3", {}},
    {"1e-3*1000", F, 0, "1", {}},  // a signed exponent stays inside its number
    {"2.5E+2-1", F, 0, "249", {}},
    {"5-3", E, 0, "2", {}},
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
  ASSERT_EQ(eval("1", E).status, 0);  // makes the kept stacks
  // Counted after the first evaluation, because the stacks it allocates stay with the state and
  // would otherwise look like a leak. yjeval gives up the expression text and eval() releases the
  // result, so all rows together, failing ones included, must leave this number unchanged.
  size_t blocks = session_.root().pool().blockCount();
  for (const Case& c : kCases) {
    // Both settings live in the macro state and outlast an evaluation, so each row writes both and
    // the defaults return after the loop.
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
  EXPECT_EQ(session_.root().pool().blockCount(), blocks);  // no text or stack left behind
  EXPECT_EQ(state()->eval_depth, 0);
}

// The callback is driven directly: yytmath installs the handle, raiseMathTrap fires it, and
// math_result receives the substitute. Overflow and division give a missing value with a message,
// underflow gives 0 silently, and an invalid operation gives a missing value without a message.
TEST_F(EvalTest, TheArithmeticTrapCallbackStoresItsSubstitute) {
  ASSERT_EQ(eval("1+1", F).status, 0);  // the first floating operation makes the handle
  ASSERT_NE(state()->math_trap, nullptr);
  struct Case {
    int32_t type;
    bool missing;
    double value;
    M messages;
  } cases[] = {
      {qov::kTrapOverflow, true, 0, {221}}, {qov::kTrapOverflow2, true, 0, {221}},
      {qov::kTrapUnderflow, false, 0, {}},  {qov::kTrapUnderflow2, false, 0, {}},
      {qov::kTrapDivide, true, 0, {222}},   {qov::kTrapInvalid, true, 0, {}},
  };
  SVC(yytmath)(static_cast<qov::FuncDesc*>(state()->math_trap));
  for (const Case& c : cases) {
    session_.log().clear();
    state()->math_fired = 0;
    ASSERT_TRUE(mh::raiseMathTrap(c.type));
    EXPECT_EQ(state()->math_fired, 1) << c.type;
    EXPECT_EQ(qov::eval::isMissing(state()->math_result), c.missing) << c.type;
    if (!c.missing) {
      EXPECT_EQ(state()->math_result, c.value) << c.type;
    }
    M messages;
    for (const mh::LogEntry& e : session_.log().entries()) messages.push_back(e.number);
    EXPECT_EQ(messages, c.messages) << c.type;
  }
  // With the callback removed nothing takes the trap, so raiseMathTrap returns false.
  SVC(yytmath)(nullptr);
  EXPECT_FALSE(mh::raiseMathTrap(qov::kTrapOverflow));
}

// Each round moves the failure one allocation further. The request text is allocated before the
// failure is armed, so the failure strikes during the evaluation and not in the setup. Whether the
// task ends or the evaluation runs through, eval_depth must be back at 0.
TEST_F(EvalTest, AllocationFailuresEndTheTaskCleanly) {
  ASSERT_EQ(eval("1", E).status, 0);
  int ended = 0;
  for (int64_t n = 1; n <= 40; ++n) {
    qov::EvalRequest r{};
    request(r, "(1+2)*3 IN 9 8");
    mh::failAllocationAfter(n);
    mh::TaskEnd end{0, ""};
    mh::runTask([&] { return yjeval()(task(), &r, nullptr, E); }, &end);
    mh::failAllocationAfter(0);
    ended += end.ended;
    EXPECT_EQ(state()->eval_depth, 0) << n;
  }
  // At least one round has to end the task; otherwise the injected failures tested nothing.
  EXPECT_GT(ended, 0);
}

}  // namespace
}  // namespace evaltest

namespace evaltest {
namespace {

// 1 + 65533 = 65534 characters is the longest expression accepted. 65535 still fits the uint16_t
// length of the request, so it arrives unwrapped and yjeval itself refuses it with 990.
TEST_F(EvalTest, TextsTheSixteenBitLengthsCannotCarryAreRefused) {
  Outcome longest = eval("1" + std::string(65533, ' '), E);
  EXPECT_EQ(longest.status, 0);
  EXPECT_EQ(longest.result, "1");
  Outcome too_long = eval("1" + std::string(65534, ' '), E);
  EXPECT_EQ(too_long.status, -99);
  EXPECT_EQ(too_long.messages, M{990});
  EXPECT_EQ(too_long.result, "");

  // A reference can make an operand longer than the expression.
  auto yjsympc = reinterpret_cast<int32_t (*)(qov::TaskCtx*, const char*, int32_t, const char*,
                                              int32_t, int32_t, char*)>(
      mh::exportedSlot(qov::kMacroTableCode, 34));
  std::string value(40000, 'a');
  ASSERT_GE(yjsympc(task(), "LONG", 4, value.data(), static_cast<int32_t>(value.size()), 0, nullptr), 0);
  // Eleven characters resolve to 40000 + 1 + 40000 = 80001. As the final value that is over the
  // limit; as one side of EQ it is only compared, and the result is the single character 1.
  Outcome resolved = eval("&long &long", E);
  EXPECT_EQ(resolved.status, -99);
  EXPECT_EQ(resolved.messages, M{990});
  EXPECT_EQ(resolved.result, "");
  Outcome compared = eval("&long &long EQ &long &long", E);
  EXPECT_EQ(compared.status, 0);
  EXPECT_EQ(compared.result, "1");
}

TEST_F(EvalTest, FloatingUnderflowGivesZeroWithoutAMessage) {
  std::string tiny = "0." + std::string(299, '0') + "1";  // 1e-300
  Outcome out = eval(tiny + "*" + tiny, F);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result, "0");
  EXPECT_TRUE(out.messages.empty());
}

// A ring of one frame linked to itself plays the running macro. The quiet call comes first,
// because the loud one sets abort_requested and nothing here clears it. The quiet failure returns
// the text abc, the loud one an empty text.
TEST_F(EvalTest, QuietFailureKeepsTheResultAndSparesTheRunningMacro) {
  qov::ExecFrame frame{};
  frame.next = frame.prev = &frame;
  state()->frame_ring = &frame;
  Outcome quiet = eval("abc", E | Q);
  EXPECT_EQ(quiet.status, -99);
  EXPECT_EQ(quiet.result, "abc");
  EXPECT_TRUE(quiet.messages.empty());
  EXPECT_EQ(frame.abort_requested, 0);
  Outcome loud = eval("abc", E);
  EXPECT_EQ(loud.messages, M{23});
  EXPECT_EQ(frame.abort_requested, 1);
  // frame is a local variable, so the state must let go of it before the test returns.
  state()->frame_ring = nullptr;
  EXPECT_EQ(eval("1 IN 1 2", F | Q).messages, M{});
}

// A dispatcher double for "%e(text)": evaluates text in a nested yjeval and pushes the result.
struct NestedProbe {
  int32_t depth_seen = -1;  // the deepest eval_depth the dispatcher met
  bool kept_stacks_untouched = false;
  int calls = 0;
};
// The dispatcher slot holds a plain function pointer, which cannot capture anything, so nestedOch
// reaches its counters through this static. It outlives a single test, hence the reset before use.
NestedProbe& probe() {
  static NestedProbe p;
  return p;
}

// Returns 1 for a word other than e, and 0 once it has evaluated the argument. The word token is
// freed on both paths, in the second case before the nested evaluation starts.
int32_t nestedOch(qov::TaskCtx* t, qov::Token*) {
  qov::Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
  SVC(yjnext)(t, k, nullptr, 6);
  if (std::string(k->text, k->length) != "e") {
    SVC(ytokfr)(t, k);
    return 1;
  }
  SVC(yjdelta)(t, k, nullptr, 0);  // "("
  std::string text;
  // The opening parenthesis is already consumed, so depth starts at 1 and the loop stops at its
  // partner without adding it to the text. End of input stops it too, or an unclosed call would
  // never finish.
  for (int depth = 1;;) {
    SVC(yjdelta)(t, k, nullptr, 0);
    if (k->kind == qov::kTokEndInput) break;
    std::string piece(k->text, k->length);
    if (piece == "(") ++depth;
    if (piece == ")" && --depth == 0) break;
    text += std::string(k->blanks, ' ') + piece;
  }
  SVC(ytokfr)(t, k);
  qov::MacroState* ms = qov::macroStateOf(t->env);
  if (ms->eval_depth > probe().depth_seen) probe().depth_seen = ms->eval_depth;
  // Noted before the nested call and compared after it: the outer evaluation is suspended in the
  // middle of its expression, and its operands would be lost if the nested one replaced these
  // stacks.
  void* ops = ms->eval_op_stack;
  void* args = ms->eval_arg_stack;
  qov::EvalRequest r{};
  EvalTest::request(r, text);
  int32_t rc = reinterpret_cast<EvalFn>(mh::exportedSlot(qov::kMacroTableCode, 8))(t, &r, nullptr, 1);
  probe().kept_stacks_untouched = ms->eval_op_stack == ops && ms->eval_arg_stack == args;
  ++probe().calls;
  if (rc == 0) SVC(yjcrel2)(t, r.result, r.result_length, qov::kPushRescan, 1);
  // Released on failure as well, since a failed evaluation also hands back a result text.
  qov::MemoryPool* pool = t->env->principal->pool;
  pool->release(pool, r.result, -1, 4, pool);
  return 0;
}

TEST_F(EvalTest, NestedEvaluationUsesItsOwnStacks) {
  ASSERT_EQ(eval("1", E).status, 0);  // the kept stacks exist from here on
  // The copy differs from the real table in one slot, so everything but the dispatcher stays as it
  // was. It is static, which keeps its address valid for as long as it is registered.
  void** real = static_cast<void**>(mh::exportedTable(qov::kMacroTableCode)->table);
  void* pidb = mh::exportedTable(qov::kMacroTableCode)->pidb;
  static void* table[62];
  std::memcpy(table, real, sizeof table);
  table[qov::kSlotOch] = reinterpret_cast<void*>(&nestedOch);
  SVC(hiexprt)(qov::kMacroTableCode, table, pidb, 0, 0, 0);
  probe() = NestedProbe{};
  size_t blocks = session_.root().pool().blockCount();
  // From the inside out: 1+1 = 2, 3+2 = 5, 2*5 = 10, 1+10 = 11, 2*11 = 22, and 22-1 = 21. The two
  // %e calls account for the two calls counted by the probe.
  Outcome out = eval("2 * (1 + %e(2 * (3 + %e(1+1)))) - 1", E);
  EXPECT_EQ(session_.root().pool().blockCount(), blocks);  // the private stacks went back
  SVC(hiexprt)(qov::kMacroTableCode, real, pidb, 0, 0, 0);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result, "21");
  EXPECT_EQ(probe().calls, 2);
  EXPECT_GE(probe().depth_seen, 1);
  EXPECT_TRUE(probe().kept_stacks_untouched);
  EXPECT_EQ(state()->eval_depth, 0);
}

}  // namespace
}  // namespace evaltest
