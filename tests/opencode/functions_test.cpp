// The functions the dispatcher evaluates in open code (quoting, %EVAL, %SYSEVALF) and
// the look-ahead services yjlooka and yjevstr, called through the service table.
#include <cstring>

#include "host/eval.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

TEST_F(OpenCodeTest, QuotingFunctions) {
  struct Case {
    const char* program;  // %put of the case; "a" is 1 and "q" holds a quoted text
    const char* log;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%put [%str(a;b)] [%str( x )] [%str(%(%'))];", "[a;b] [ x ] [(')]", {}},
      {"%put [%str(&a)] [%nrstr(&a %a)];", "[1] [&a %a]", {}},
      {"%put [%str x];", "[]", {14}},
      // function words in the argument act; %% is a quoted percent sign that never triggers
      {"%put [%str(%str(1))] [%nrstr(%str(&a))] [%str(%eval(1+2))];", "[1] [&a] [3]", {}},
      {"%let v = %str(%eval(1+2));%put [&v];", "[3]", {}},
      {"%put [%str(x %nrstr(&a) z)] [%str(a%%b)] [%nrstr(a%%b)];", "[x &a z] [a%b] [a%b]", {}},
      // a call inside the argument is made (its quoted parentheses stay text); %NRSTR keeps it
      {"%macro m(p);<&p>%mend m;%put [%str(%m(x))] [%str(%m%(y)] [%nrstr(%m(x))];", "[<>(x)] [<>(y] [%m(x)]", {}},
      // inside a definition %NRSTR's call stays text when the macro runs: an argument, a text
      {"%macro m(p);<&p>%mend m;%macro u(v);%put [&v];%mend u;%macro t;%u(%nrstr(%m(x)) &a)%mend t;%t",
       "[%m(x) 1]", {}},
      {"%macro m(p);<&p>%mend m;%macro w;%nrstr(%m(y))%mend w;%put [%w];", "[%m(y)]", {}},
      {"%put [%quote(&a%'s;t)] [%nrquote(&a)];", "[1's;t] [1]", {}},
      {"%put [%bquote(it's &a)] [%nrbquote(%nrstr(&a) &a)];", "[it's 1] [&a 1]", {}},
      // read once: nested arguments, and parentheses of values that do not end the argument
      {"%let p=a)b;%put [%bquote(%bquote(x (&a)) &p)] [%eval(%bquote(1+2))];", "[x (1) a)b] [3]", {}},
      {"%put [%unquote(%nrstr(&a))] [%unquote()] [%unquote(x(y)z)];", "[1] [] [x(y)z]", {}},
      {"%put [%superq(q)] [%superq(a)];", "[&a and %a] [1]", {}},
      {"%put [%superq(nothere)];", "[]", {8}},
      {"%put [%superq(a b)];", "[]", {35}},
      {"%put [%superq a];", "[ a]", {14}},  // the token is read again as text
      {"%put [%eval(&a + 2)] [%eval((1+2)*3)];", "[3] [9]", {}},
      {"%put [%eval 1+2];", "[", {6}},
      {"%put [%sysevalf(1.5, i)] [%sysevalf(1.5,f)] [%sysevalf(1.5,ceil)] [%sysevalf(7/2)];",
       "[1] [1] [2] [3.5]", {}},
      {"%put [%sysevalf(1.5, integerx)];", "[1.5]", {223}},
      {"%put [%sysevalf(1,2,3)];", "[1]", {242, 223}},
      {"%put [%sysevalf 1];", "[", {218}},
  };
  for (const Case& c : cases) {
    fresh();
    run(std::string("%let a=1;%let q=%nrstr(&a and %a);") + c.program);
    std::vector<std::string> l = lines();
    EXPECT_EQ(l.empty() ? "" : l.back(), c.log) << c.program;
    EXPECT_EQ(messages(), c.msgs) << c.program;
  }
}

TEST_F(OpenCodeTest, StrResultCarriesItsDelimitersAndWorkName) {
  run("%let v=%STR(a%'b);");
  const uint8_t* q = state()->quote_chars;
  std::string expected = {static_cast<char>(q[1]), 'a', static_cast<char>(q[12]), 'b', static_cast<char>(q[2])};
  EXPECT_EQ(value("V"), expected);
  EXPECT_EQ(std::string(state()->work_name.text, state()->work_name.length), "STR");
}

TEST_F(OpenCodeTest, BquoteThatRunsOutOfInputLeavesTheScannerAsTheNormalPathDoes) {
  prepare("%put x %bquote(never closed");
  runPrepared();
  EXPECT_EQ(messages(), std::vector<int>{205});
  const qov::ScannerState& st = scanner_->state();
  EXPECT_EQ(st.calls_off, 0);
  EXPECT_EQ(st.quoted_level, 0);
  EXPECT_EQ(st.single_level, 0);
  EXPECT_EQ(st.no_paren, 0);
  EXPECT_EQ(st.open_code_nesting, 0);
  EXPECT_EQ(st.handler_running, 0);
}

TEST_F(OpenCodeTest, CollectedTextOverSixteenBitsIsRefused) {
  std::string expr = "1";
  while (expr.size() < 70000) expr += "+1";
  run("%put [%eval(" + expr + ")];%put after;");
  EXPECT_EQ(count(902), 1);
  EXPECT_EQ(lines().back(), "after");
}

// ---- yjlooka and yjevstr through their slots, on a prepared scanner ----

using Looka = int32_t(qov::TaskCtx*, const char*, int32_t, int32_t, int32_t, void*, int32_t, int32_t);
using Evstr = int32_t(qov::TaskCtx*, qov::EvalRequest*, void*, int32_t);

TEST_F(OpenCodeTest, LookAheadRestoresTheInputExactly) {
  struct Case {
    const char* program;
    const char* word;
    int32_t mode, blanks, match;
    const char* text;  // what the input reads afterwards
  };
  const Case cases[] = {
      {"  %else rest", "ELSE", 1, 0, 1, "  %else rest"},
      {"  %Else rest", "else", 1, 0, 1, "  %Else rest"},
      {" word rest", "ELSE", 1, 0, 0, " word rest"},
      {"else x", "ELSE", 0, 3, 1, "   %else x"},
      {"then x", "THEN", 0, 0, 1, "%then x"},
      {"  then x", "THEN", 0, 0, 1, "%  then x"},
      {"  ( a", "", -1, 0, 1, "  ( a"},
  };
  for (const Case& c : cases) {
    fresh();
    prepare(c.program).scanner().macro_on = 0;  // read back as plain text
    int32_t kind = *c.word ? 0 : qov::kTokSpecial;
    int32_t got = slot<Looka>(47)(task(), c.word, static_cast<int32_t>(std::strlen(c.word)), c.mode, c.blanks,
                                  nullptr, kind, 0);
    EXPECT_EQ(got, c.match) << c.program;
    EXPECT_EQ(runPrepared(), c.text) << c.program;
  }
}

TEST_F(OpenCodeTest, EvstrCollectsConditionsAndArguments) {
  struct Piece {
    int32_t mode;
    const char* text;
    int32_t result;
  };
  struct Case {
    const char* program;
    std::vector<Piece> pieces;
    const char* rest;  // the input left
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"1/3, integer) z", {{2, "1/3", 0}, {2, "integer", 1}}, " z", {}},
      {"max(1,2)) z", {{2, "max(1", 0}, {2, "2", 1}}, ") z", {}},
      {"(1+2)*3) z", {{1, "(1+2)*3", 0}}, " z", {}},
      {"&a = 1 %then x;", {{0, "&a = 1", 0}}, " %then x;", {}},
      {"&a = 1; x", {{0, "&a = 1", 0}}, " x", {141, 105}},
  };
  for (const Case& c : cases) {
    fresh();
    prepare(c.program).scanner().macro_on = 0;
    scanner_->state().handler_running = 1;
    for (const Piece& p : c.pieces) {
      qov::EvalRequest r{};
      EXPECT_EQ(slot<Evstr>(9)(task(), &r, nullptr, p.mode), p.result) << c.program;
      EXPECT_EQ(std::string(r.text ? r.text : "", r.length), p.text) << c.program;
      if (r.text) session_->root().pool().release(r.text);
    }
    EXPECT_EQ(scanner_->state().condition_nesting, 0);
    EXPECT_EQ(messages(), c.msgs) << c.program;
    if (!c.msgs.empty()) {
      EXPECT_EQ(scanner_->state().handler_running, 0) << c.program;
    }
    EXPECT_EQ(runPrepared(), c.rest) << c.program;
  }
}

}  // namespace
}  // namespace octest
