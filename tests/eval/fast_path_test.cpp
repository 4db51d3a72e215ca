// The evaluator's fast path against its general path: every expression is evaluated with the
// host's operator table as it stands (integer expressions of numbers, names, blanks and
// operator symbols take the fast path) and again with the spelling of "#" changed, which no
// expression here uses and which, without MINOPERATOR, names no operator either: the table is
// then not the one the fast path reads, so yjeval's general path evaluates the same text.
// Status, result and every log line must agree. A fixed table with the rows the fast path
// must take, then random expressions over a vocabulary that mixes what it takes with what it
// leaves to the general path.
#include "tests/eval/eval_fixture.h"

#include <cctype>
#include <functional>
#include <random>

#include "minihost/pools.h"

namespace evaltest {
namespace {

constexpr int32_t E = 1, F = 2, Q = 4;

struct Evaluation {
  int32_t status = 0;
  std::string result;
  std::vector<std::string> log;  // set/number/status: text
  int64_t allocations = 0;       // pool allocations of the evaluation
};

// The evaluations run on the task (one task for a whole test: a task switch costs more
// than an evaluation).
class FastPathTest : public EvalTest {
 protected:
  Evaluation evaluate(const std::string& expression, int32_t flags) {
    session_.log().clear();
    Evaluation run;
    qov::EvalRequest r{};
    request(r, expression);
    mh::failAllocationAfter(0);  // counts from here
    run.status = yjeval()(task(), &r, nullptr, flags);
    run.allocations = mh::poolControls().count;
    EXPECT_EQ(r.text, nullptr);
    if (r.result) {
      run.result.assign(r.result, r.result_length);
      EXPECT_EQ(std::strlen(r.result), r.result_length);
      qov::MemoryPool* pool = session_.root().ctx()->principal->pool;
      pool->release(pool, r.result, -1, 4, pool);
    } else {
      run.result = "(none)";
    }
    for (const mh::LogEntry& e : session_.log().entries())
      run.log.push_back(std::to_string(e.set) + "/" + std::to_string(e.number) + "/" +
                        std::to_string(e.status) + ": " + e.text);
    return run;
  }

  // Both ways; true when the first run took the fast path (a general evaluation that succeeds
  // allocates the expression's copy and an operand text besides what both make: the values of
  // references, and the result where it does not fit into the expression's block).
  bool compare(const std::string& expression, int32_t flags) {
    Evaluation fast = evaluate(expression, flags);
    char saved = state()->op_symbols[13][0];
    state()->op_symbols[13][0] = '$';
    Evaluation general = evaluate(expression, flags);
    state()->op_symbols[13][0] = saved;
    EXPECT_EQ(fast.status, general.status) << expression << " flags " << flags;
    EXPECT_EQ(fast.result, general.result) << expression << " flags " << flags;
    EXPECT_EQ(fast.log, general.log) << expression << " flags " << flags;
    EXPECT_EQ(state()->eval_depth, 0);
    return fast.allocations < general.allocations;
  }

  // Runs body on the task.
  template <class Body>
  void onTask(Body body) {
    mh::TaskEnd ended{0, ""};
    mh::runTask([&] {
      body();
      return 0;
    }, &ended);
    EXPECT_FALSE(ended.ended) << ended.why;
  }

  void SetUp() override {
    ASSERT_NE(yjeval(), nullptr);
    ASSERT_EQ(eval("1", E).status, 0);  // the kept stacks
  }
};

struct Row {
  const char* expression;
  int32_t flags;
  bool fast;  // the fast path must take it
};

const Row kRows[] = {
    // precedence, associativity, prefix operators, parentheses
    {"1+2*3", E, true}, {"(1+2)*3", E, true}, {"2**3**2", E, true}, {"10-2-3", E, true},
    {"-2**2", E, true}, {"2*(3+4)**2", E, true}, {"-(-(5))", E, true}, {"1--1", E, true},
    {"3*-2", E, true}, {"2**-2**2", E, true}, {"+5", E, true}, {"- -3", E, true},
    {"NOT 0 AND 1", E, true}, {"not not 1", E, true}, {"1 OR 0 AND 0", E, true},
    {"^1", E, true}, {"~0", E, true}, {"1 ^ 2", E, true}, {"3 NOT 0", E, true},
    {"1 | 0", E, true}, {"8/2/2", E, true}, {"-7/2", E, true}, {"7/-2", E, true},
    {"(1+2", E, true}, {"((2))", E, true}, {"(((((1)+2)*3)-4)/5)", E, true},
    {"1+2)", E, false}, {"(1)(2)", E, false}, {"(1) 2", E, false},
    // a lone value is checked whole and kept as written
    {"5", E, true}, {"007", E, true}, {"  42  ", E, true}, {"(5", E, true},
    {"abc", E, false}, {"1 2", E, false}, {"1+", E, false}, {"()", E, false}, {"", E, false},
    {"   ", E, false}, {"-", E, false}, {"5", 0, false}, {"5", E | Q, true}, {"abc", E | Q, false},
    // the int64 edges, division by zero, powers
    {"9223372036854775807+0", E, true}, {"9223372036854775807+1", E, false},
    {"-9223372036854775807-1", E, true}, {"(-9223372036854775807-1)/-1", E, false},
    {"-(-9223372036854775807-1)", E, false}, {"-9223372036854775808", E, false},
    {"99999999999999999999-1", E, false}, {"3037000500*3037000500", E, false},
    {"5/0", E, false}, {"5/0", E | Q, false}, {"2**62", E, true}, {"2**63", E, false},
    {"(-2)**63", E, true}, {"0**0", E, false}, {"0**-1", E, false}, {"2**-1", E, true},
    {"(-1)**-3", E, true}, {"5**0", E, true},
    // comparisons: integers when both are, else texts (blank operands included)
    {"10>9", E, true}, {"007 = 7", E, true}, {"007 = abc", E, true}, {"1+1 = 2", E, true},
    {"(1+1) = 02", E, true}, {"1 < 2 < 3", E, true}, {"abc EQ ABC", E, true},
    {"abc eq abc", E, true}, {"abc = abc   ", E, true}, {"abc Ne abd", E, true},
    {"a < b", E, true}, {"b lt a", E, true}, {"x1 > x", E, true}, {"_ = _", E, true},
    {"a <= ", E, true}, {"= 0", E, true}, {"=", E, true}, {"a ge", E, true},
    {"1 ^= 2", E, true}, {"1 ~= 1", E, true}, {"2 >= 2", E, true}, {"-1 < 1 = 1", E, true},
    {"IN = IN", E, true}, {"and = 1", E, false}, {"a IN a", E, false},
    {"abc+1", E, false}, {"-abc", E, false}, {"abc = abc", 0, true},
    // what the fast path leaves alone
    {"10>9a", E, false}, {"1.5", E, false}, {"0FFx+1", E, false}, {"1e+5", E, false},
    {"'a' = 'a'", E, false}, {"\"a\" = a", E, false}, {"1 # 1", E, false}, {"0 & 1", E, false},
    {"a.b = 1", E, false}, {"1;", E, false}, {"1,2", E, false}, {"1\t+ 1", E, false},
    {"\x01" "1+1" "\x02", E, false}, {"1+1", F, false}, {"1+1", F | 0x40, false},
    {"1+1", E | 8, true},
};

TEST_F(FastPathTest, TableGivesTheSameResultsAndMessagesBothWays) {
  onTask([&] {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string("expression ") + row.expression + " flags " + std::to_string(row.flags));
      bool fast = compare(row.expression, row.flags);
      if (row.fast) EXPECT_TRUE(fast);
    }
    // every spelling of the operator table, in texts the fast path leaves alone (a hexadecimal
    // operand): the general path's own test of operators by table against its search ("#",
    // which the second run respells, left out)
    for (int code = 0; code < 27; ++code) {
      if (code == 13) continue;
      std::string op(state()->op_symbols[code], 3);
      op.erase(op.find_last_not_of(' ') + 1);
      for (const std::string& spelling : {op, std::string(1, static_cast<char>(std::tolower(op[0]))) + op.substr(1)}) {
        SCOPED_TRACE("operator " + spelling);
        for (const char* minop : {"0", "1"}) {
          state()->min_operator = minop[0] == '1';
          compare("0Ax " + spelling + " 10", E);
          compare("10 " + spelling + " 0Ax", E);
          compare("0Ax" + spelling + "9", E);
        }
        state()->min_operator = 0;
      }
    }
    // nesting as deep as the fast path's stacks, and deeper
    for (int depth : {30, 63, 64, 70}) {
      std::string open(static_cast<size_t>(depth), '('), close(static_cast<size_t>(depth), ')');
      SCOPED_TRACE(depth);
      EXPECT_EQ(compare(open + "1+1" + close, E), depth < 64);
    }
  });
}

// Expressions shaped as expressions (prefix operators, parentheses, operands and operators),
// with a word now and then that the fast path leaves alone or that makes the text wrong.
TEST_F(FastPathTest, RandomExpressionsGiveTheSameResultsAndMessagesBothWays) {
  static const char* const kOperands[] = {
      "0", "1", "2", "7", "10", "007", "123456789", "3037000500", "9223372036854775807",
      "9223372036854775808", "a", "abc", "ABC", "x1", "_", "in", "andx", "1", "2", "3", "4",
      "5", "6", "8", "9", "12", "100", "1", "2", "3"};
  static const char* const kPrefixes[] = {"-", "+", "^", "~", "not", "NOT"};
  static const char* const kOperators[] = {"+", "-", "*", "/", "**", "=", "<", ">", "<=", ">=", "^=",
                                           "~=", "|", "eq", "EQ", "Ne", "or", "AND", "lt", "le",
                                           "GT", "ge", "^", "not"};
  static const char* const kOthers[] = {"1.5", "'a'", "&x", ";", ",", "0FFx", "1e", "\x01", "\t",
                                        ".", "(", ")", "", "1 2", "abc"};
  static const char* const kGaps[] = {"", " ", " ", "  "};
  std::mt19937 random(17);
  auto pick = [&](auto& list) -> std::string { return list[random() % std::size(list)]; };
  auto gap = [&] { return pick(kGaps); };
  std::function<std::string(int)> expression = [&](int depth) {
    std::string text;
    for (int terms = 1 + static_cast<int>(random() % 4), t = 0; t < terms; ++t) {
      if (t > 0) text += gap() + (random() % 12 == 0 ? pick(kOthers) : pick(kOperators));
      while (random() % 4 == 0) text += gap() + pick(kPrefixes);
      if (depth < 4 && random() % 5 == 0)
        text += gap() + "(" + expression(depth + 1) + gap() + ")";
      else
        text += gap() + (random() % 12 == 0 ? pick(kOthers) : pick(kOperands));
    }
    return text;
  };
  int fast = 0, count = 4000;
  onTask([&] {
    for (int i = 0; i < count; ++i) {
      std::string text = expression(0);
      int32_t flags = i % 10 == 0 ? E | Q : i % 15 == 0 ? 0 : E;
      SCOPED_TRACE("expression [" + text + "] flags " + std::to_string(flags));
      fast += compare(text, flags);
    }
  });
  EXPECT_GT(fast, count / 4);  // the fast path was taken often enough to be compared
}

// References are resolved as the scanner resolves them, where the values are plain.
TEST_F(FastPathTest, ReferencesGiveTheSameResultsAndMessagesBothWays) {
  auto yjsympc = reinterpret_cast<int32_t (*)(qov::TaskCtx*, const char*, int32_t, const char*,
                                              int32_t, int32_t, char*)>(
      mh::exportedSlot(qov::kMacroTableCode, 34));
  const std::pair<std::string, std::string> kValues[] = {
      {"N", "1000"}, {"E", ""}, {"S", "abc"}, {"OP", "+"}, {"EXPR", "1+2"}, {"T", " 5 "},
      {"Q", "a'b"}, {"AMP", "&n"}, {"P", "1.5"}, {"PCT", "%x"}, {"NAME", "n"}, {"LONG", std::string(2000, '1')}};
  for (const auto& [name, value] : kValues)
    ASSERT_GE(yjsympc(task(), name.data(), static_cast<int32_t>(name.size()), value.data(),
                      static_cast<int32_t>(value.size()), 0, nullptr), 0);
  const Row kReferences[] = {
      {"&n = 0", E, true}, {"&n - 1", E, true}, {"&n", E, true}, {"&N+&n", E, true},
      {"&n&n", E, false}, {"1&n", E, true}, {"&n.1", E, false}, {"&s eq abc", E, true},
      {"&s&n = abc1000", E, false}, {"&e = ", E, true}, {"&e", E, false}, {"1 &op 2", E, true},
      {"&op", E, false}, {"&expr*2", E, true}, {"(&expr)*2", E, true}, {"&t + 1", E, true},
      {"&q = 1", E, false}, {"&amp", E, false}, {"&p + 1", E, false}, {"&pct", E, false},
      {"&undefined + 1", E, false}, {"&&n", E, false}, {"& n", E, false}, {"1 & 0", E, false},
      {"&&name", E, false}, {"&long", E, false}, {"&n/0", E, false}, {"&n + 1", F, false},
      {"&abcdefghijklmnopqrstuvwxyzabcdefg", E, false}};
  onTask([&] {
    for (uint8_t warn : {0, 1}) {
      scanner_->scanner().warn_refs = warn;
      for (const Row& row : kReferences) {
        SCOPED_TRACE(std::string("expression ") + row.expression + " warnings " + std::to_string(warn));
        bool fast = compare(row.expression, row.flags);
        if (row.fast) EXPECT_TRUE(fast);
      }
    }
    scanner_->scanner().warn_refs = 0;
  });
}

}  // namespace
}  // namespace evaltest
