// The open-code statements: %PUT lines and listings, %LET and its scope choice, %SYSRPUT
// and %SYSLPUT through the recording stand-ins, %GLOBAL / %LOCAL / %SYMDEL and the
// %SYMEXIST family, and the state (scope depth, read-only switch) they leave behind.
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

TEST_F(OpenCodeTest, PutLines) {
  struct Case {
    const char* program;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"%put;", {" "}},
      {"%put   a  b ;", {"a  b"}},
      {"%put ERROR: disk full;", {"ERROR: disk full"}},
      {"%put ERROR- disk full;", {"       disk full"}},
      {"%put error: lower case is plain;", {"error: lower case is plain"}},
      {"%put WARNINGS: plain;", {"WARNINGS: plain"}},
      {"%put NOTE: shown;", {"NOTE: shown"}},
      {"%put _LOCALX_;", {"_LOCALX_"}},
      {"%let v=1;%put _local_x_;", {}},  // lists the (empty) local scopes
      {"%let v=1;%put _user_;", {"GLOBAL V 1"}},
      {"%let v=1;%put _global_;", {"GLOBAL V 1"}},
      {"%let v=%str(a;b);%put &v;", {"a;b"}},
      {"%let x=1;%put \"%str(a)\" \"&x\" '%str(b)' \"%nrstr(&x)\";", {"\"a\" \"1\" '%str(b)' \"&x\""}},
  };
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    EXPECT_EQ(lines(), c.lines) << c.program;
  }
}

TEST_F(OpenCodeTest, PutNoteFollowsTheNotesOption) {
  session_->options().setNumber("NOTES", 0, 0);
  run("%put NOTE: hidden;%put NOTE- hidden;%put x;");
  EXPECT_EQ(lines(), std::vector<std::string>{"x"});
}

TEST_F(OpenCodeTest, PutAllListsLocalGlobalAndAutomatic) {
  pushScope();
  run("%let g=1;%global h;%local l;%let l=2;%put _all_;");
  std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3),
            (std::vector<std::string>{"LOCAL G 1", "LOCAL L 2", "GLOBAL H "}));
  EXPECT_NE(std::find(l.begin(), l.end(), "AUTOMATIC SYSSCP LIN X64"), l.end());
  mh::sessionLog().clear();
  run("%put _automatic_;");
  EXPECT_EQ(lines().front().rfind("AUTOMATIC ", 0), 0u);
}

TEST_F(OpenCodeTest, LetStoresAndRefuses) {
  struct Case {
    const char* program;
    const char* name;
    const char* value;  // nullptr: the variable does not exist
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%let x=;", "X", "", {}},
      {"%let x 5;", "X", "5", {2}},
      {"%let x =  a  b  ;", "X", "a  b", {}},
      {"%let 1x=1;", "1X", nullptr, {236}},
      {"%let _x=1;", "_X", "1", {}},
      {"%let abcdefghijabcdefghijabcdefghijabc=1;", "ABC", nullptr, {11}},
      {"%let x=%nrstr(&y);%let z=&x;", "Z", "\x01\x0ey\x02", {}},
  };
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    EXPECT_EQ(messages(), c.msgs) << c.program;
    int32_t code = 0;
    std::string v = value(c.name, &code);
    if (c.value) {
      EXPECT_GT(code, 0) << c.program;
      EXPECT_EQ(v, c.value) << c.program;
    } else {
      EXPECT_LE(code, 0) << c.program;
    }
  }
}

// A refused statement is discarded to its own ";": one inside a quoting function's argument
// does not end it.
TEST_F(OpenCodeTest, RefusedStatementIsDiscardedToItsOwnEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"%let 1x=%str(a;b); after", " after"},
      {"%let 1x=%nrstr(a;(b;)'c;'%);d) ; after", " after"},
      {"%let 1x=%BQuote (a;b) c; after", " after"},
      {"%let 1x=%upcase(a;b) after", "b) after"},  // not a quoting function
      {"%let 1x=a; after", " after"},
  };
  for (const auto& [program, text] : cases) {
    fresh();
    EXPECT_EQ(run(program), text) << program;
    EXPECT_EQ(messages(), std::vector<int>{236}) << program;
  }
  fresh();
  EXPECT_EQ(run("%let 1x=%str(it's); after"), "");  // an open quote reads to the end, reported
  EXPECT_EQ(count(8, 31), 1);
}

// A statement started inside another is refused once; the outer statement ends where the
// refused one ended, and the program after both runs.
TEST_F(OpenCodeTest, ReentryCostsTheTwoStatementsOnly) {
  struct Case {
    const char* program;
    const char* text;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"%put a %let x=1; %put after;\n%put next;\ndata x; run;\n", " \n\ndata x; run;\n",
       {"a", "after", "next"}},
      {"%put a %str(%sysexec echo hi) b;\n%put next;\ndata x; run;\n", "\n\ndata x; run;\n",
       {"a ", "next"}},
  };
  for (const Case& c : cases) {
    fresh();
    EXPECT_EQ(run(c.program), c.text) << c.program;
    EXPECT_EQ(lines(), c.log) << c.program;
    EXPECT_EQ(messages(), std::vector<int>{88}) << c.program;
    int32_t code = 0;
    value("x", &code);
    EXPECT_LT(code, 0) << "the refused %LET stores nothing: " << c.program;
  }
}

TEST_F(OpenCodeTest, LetSysPrefixGoesGlobalWhateverTheCase) {
  pushScope();
  run("%let sysfoo=1;%let SysBar=2;%let SYSBAZ=3;%let foo=4;%let sy=5;");
  for (const char* name : {"SYSFOO", "SYSBAR", "SYSBAZ"}) {
    int32_t code = 0;
    value(name, &code);
    EXPECT_EQ(code, 2) << name;  // global, seen from inside a macro's scope
  }
  for (const char* name : {"FOO", "SY"}) {
    int32_t code = 0;
    value(name, &code);
    EXPECT_EQ(code, 3) << name;  // the current local scope
  }
}

TEST_F(OpenCodeTest, RemoteTransfersReachTheStandIns) {
  session_->options().setNumber("DMR", 0, 1);
  std::string pattern = "'" + std::string(2000, 'A') + "*'";
  run("%sysrput r=1;%syslput v = a b;%syslput w=2 / remote=srv;"
      "%syslput _ALL_ / like=" + pattern + " remote=srv2;%syslput _user_;");
  const auto& calls = mh::statementHost().calls;
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].service, "ltsrput");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"r", "1"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"v", "a b", ""}));
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"w", "2", "srv"}));
  // The LIKE pattern is passed whole, however long the token.
  EXPECT_EQ(calls[3].args, (std::vector<std::string>{"_ALL_", pattern, "srv2"}));
  EXPECT_EQ(calls[4].args, (std::vector<std::string>{"_user_", "", ""}));
  EXPECT_TRUE(messages().empty());
  // A quoted ";" in the remote text does not end the statement early.
  fresh();
  EXPECT_EQ(run("%syslput w=2 / remote=%str(a;b); after"), " after");
  ASSERT_EQ(mh::statementHost().calls.size(), 1u);
  EXPECT_EQ(mh::statementHost().calls[0].args[0], "w");
}

TEST_F(OpenCodeTest, RemoteTransferRefusals) {
  struct Case {
    const char* program;
    int msg;
  };
  const Case cases[] = {
      {"%sysrput r=1;", 186},  // DMR is 0
      {"%syslput 1=2;", 254},
      {"%syslput v=1 / nowhere=x;", 269},
      {"%syslput v=1 / remote x;", 268},
      {"%syslput v=1 / remote=;", 270},
      {"%syslput _all_ x;", 269},
      {"%syslput _all_ / like 'a';", 365},
      {"%syslput _all_ / like=a;", 366},
      {"%syslput _all_ / like='a' like='b';", 269},
      {"%syslput _all_ / remote=abcdefghijabcdefghijabcdefghijabc;", 367},
  };
  for (const Case& c : cases) {
    fresh();
    EXPECT_EQ(run(std::string(c.program) + " after"), " after") << c.program;
    EXPECT_EQ(messages(), std::vector<int>{c.msg}) << c.program;
    EXPECT_TRUE(mh::statementHost().calls.empty()) << c.program;
  }
}

TEST_F(OpenCodeTest, GlobalReadonly) {
  struct Case {
    const char* program;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%global / readonly x=abc;%let x=1;", {380}},
      {"%global / ReadOnly x=abc;%global / readonly x=d;", {382}},
      {"%let x=1;%global / readonly x=2;", {379}},
      {"%global / readonly x;", {70}},
      {"%global / readonly, readonly x=1;", {377}},
      {"%global / quick x=1;", {378}},
      {"%global SYSPBUFF;", {334}},
      {"%global / readonly 1x=2;", {104}},
      // Quoting delimiters around names are no names; a quoted ";" is refused as one.
      {"%global %str(a) b;%put %symexist(a)%symexist(b);", {}},
      {"%global %str(a;b);", {13, 35}},
  };
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    EXPECT_EQ(messages(), c.msgs) << c.program;
  }
  fresh();
  run("%global / readonly x=abc d;");
  EXPECT_EQ(value("X"), "abc d");
}

TEST_F(OpenCodeTest, ReadonlyCreationSwitchIsResetAtTheNextDispatch) {
  // A task end during a read-only store left the switch set; the next word clears it, so
  // a later variable is not made read-only by accident.
  prepare("%let q=1;%let q=2;");
  state()->readonly_create = 1;
  runPrepared();
  EXPECT_EQ(state()->readonly_create, 0);
  EXPECT_EQ(value("Q"), "2");
  EXPECT_TRUE(messages().empty());
}

TEST_F(OpenCodeTest, GlobalAndLocalInsideAScope) {
  pushScope();
  run("%let g=1;%global g2;");
  // %LOCAL is refused in open code; a global made there stays global.
  run("%let inner=1;%global inner;");
  EXPECT_EQ(messages(), std::vector<int>{34});
  int32_t code = 0;
  value("G2", &code);
  EXPECT_EQ(code, 2);
}

TEST_F(OpenCodeTest, SymdelAndSymexist) {
  struct Case {
    const char* program;
    const char* log;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%let a=1;%let b=2;%symdel a b / nowarn;%put %symexist(a)%symexist(b);", "00", {}},
      {"%let a=1;%symdel a / quiet;%put %symexist(a);", "0", {266}},
      {"%symdel nothere / NoW;%put x;", "x", {}},
      {"%symdel nothere;%put x;", "x", {262}},
      {"%let n=a;%let a=1;%symdel &n;%put %symexist(a);", "0", {}},
      // A quoted ";" among the names does not end the statement; it is refused as a name,
      // and the quoting delimiters are not taken for names.
      {"%let a=1;%let b=2;%symdel %str(a;b);%put %symexist(a)%symexist(b);", "00", {13}},
      {"%let q=%str(a;b);%let a=1;%let b=2;%symdel &q;%put %symexist(a)%symexist(b);", "00", {13}},
      {"%let a=1;%put %symexist(a)%symlocal(a)%symglobl(a);", "101", {}},
      {"%put %symexist a;", "0", {14}},
      {"%put %symexist(a;", "0", {205}},
      {"%let a=1;%put %symexist(%str(a));", "1", {}},
  };
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    std::vector<std::string> l = lines();
    EXPECT_EQ(l.empty() ? "" : l.back(), c.log) << c.program;
    EXPECT_EQ(messages(), c.msgs) << c.program;
  }
}

TEST_F(OpenCodeTest, SymlocalAndSymgloblSeeTheScopes) {
  run("%let x=1;");
  pushScope();
  run("%let y=1;%let x=2;%put %symlocal(x)%symglobl(x)%symlocal(y)%symglobl(y)%symexist(y);");
  // x exists globally and is found there ('F' updates it), y is local.
  EXPECT_EQ(lines().back(), "01101");
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// A macro call that starts a local scope while %LET reads its value: the test double of
// the invocation pushes the scope and leaves the word as text.
qov::EnvCtx* pushing_env = nullptr;
int32_t invokPushingAScope(qov::TaskCtx*, void**, qov::NameRecord*) {
  auto f = reinterpret_cast<hs_type_yjlocal*>(mh::Session::current().slots().get(31, 86));
  f(pushing_env, 1);
  return 2;
}
void endTaskOnStore(const char*, int64_t, int32_t operation, int32_t, int32_t) {
  if (operation == 1) mh::endTask(1020, "ended during the store");
}

TEST_F(OpenCodeTest, LetStoresFromTheDepthItStartedAtAndRestoresIt) {
  pushing_env = session_->root().ctx();
  table()[16] = reinterpret_cast<void*>(&invokPushingAScope);
  prepare("%let x=%m;").scanner().warn_names = 0;
  runPrepared();
  int32_t code = 0;
  EXPECT_EQ(value("X", &code), "%m");
  EXPECT_EQ(code, 2);  // stored globally, seen from the scope the call pushed
  EXPECT_EQ(state()->scope_array[0].depth, 1);

  // A task end inside the store does not leave the depth rolled back.
  state()->symbol_trace_hook = &endTaskOnStore;
  prepare("%let y=%m;").scanner().warn_names = 0;
  runPrepared();
  state()->symbol_trace_hook = nullptr;
  EXPECT_EQ(state()->scope_array[0].depth, 2);
  table()[16] = nullptr;
}

// The text of %LET and %PUT is kept whole at any length: words and blanks that end on
// either side of the statements' own buffers, one long word, and the value read back.
TEST_F(OpenCodeTest, LongTextsAreKeptWhole) {
  for (size_t target : {62u, 63u, 64u, 65u, 254u, 255u, 256u, 257u, 510u, 511u, 512u, 513u, 3000u}) {
    for (const char* gap : {" ", "   "}) {
      std::string text = "w";
      for (int k = 0; text.size() < target; ++k) text += gap + std::to_string(k % 10) + "x";
      text.resize(target);
      while (text.back() == ' ') text.back() = 'y';
      fresh();
      run("%let v = " + text + " ;%put " + text + ";%put &v;");
      EXPECT_EQ(value("V"), text) << target;
      EXPECT_EQ(lines(), (std::vector<std::string>{text, text})) << target;
    }
    std::string word(target, 'q');
    fresh();
    run("%let " + std::string("n") + "=" + word + ";%put &n;");
    EXPECT_EQ(value("N"), word) << target;
    EXPECT_EQ(lines(), std::vector<std::string>{word}) << target;
  }
  // A word over 65535 bytes, also one that runs into a reference's value, is reported (31/7).
  for (const char* join : {"", "&s."}) {
    fresh();
    run("%let s = a;%put " + std::string(40000, 'y') + join + std::string(30000, 'y') + ";");
    EXPECT_EQ(count(7, 31), 1) << join;
  }
}

}  // namespace
}  // namespace octest
