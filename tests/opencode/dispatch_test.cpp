// The dispatcher end to end: the example program, keyword codes and contexts (handled,
// left byte-identical, consumed, result), the re-entry guard, macro comments, macro
// processing switched off, handlers that are not provided, and the macro-call loop.
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

TEST_F(OpenCodeTest, ExampleProgramWritesTheExpectedLog) {
  std::ifstream in(std::string(QOV_SOURCE_DIR) + "/examples/opencode.mac");
  std::stringstream program;
  program << in.rdbuf();
  run(program.str());
  std::vector<std::string> expected = {"hello world",        "1", "0", "GLOBAL R 1", "GLOBAL Y &x and %x",
                                       "a;b [&x] &x and %x"};
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(messages(), std::vector<int>{380});
  EXPECT_EQ(value("R"), "1");
}

TEST_F(OpenCodeTest, KeywordsAndContexts) {
  struct Case {
    const char* program;
    const char* text;       // the program text that comes out
    const char* log;        // the first plain log line, or ""
    std::vector<int> msgs;  // set-157 messages in order
  };
  const Case cases[] = {
      // handled: the statement is consumed
      {"%let a = 1;%put [&a];", "", "[1]", {}},
      {"%LeT b=2;%PuT &b;", "", "2", {}},
      // a word longer than 16 characters never matches a keyword: left byte-identical
      {"x %putputputputputputx y;", "x %putputputputputputx y;", "", {21}},
      {"x %symexistsymexistx(a);", "x %symexistsymexistx(a);", "", {21}},
      // inside double quotes: left or acted on, by the word's row
      {"t=\"%if a\";", "t=\"%if a\";", "", {}},
      {"t=\"%str(x) %nrstr(&y)\";", "t=\"x &y\";", "", {}},
      // NRBQUOTE is code 22; the second entry (97) is never produced
      {"%put %nrbquote(a&b);", "", "a&b", {}},
      // consumed with a message, statement discarded
      {"%if a %then b; c", " c", "", {51}},
      {"%then b; c", " c", "", {52}},
      {"%do i=1 %to 2; c", " c", "", {54}},
      {"%end; c", " c", "", {55}},
      {"%local a; c", " c", "", {102}},
      {"%goto x; c", " c", "", {103}},
      {"%abort; c", " c", "", {276}},
      {"%return; c", " c", "", {280}},
      {"%keydef f1 'x'; c", " c", "", {258}},
      // reserved words and words standing alone: message, word left
      {"%until;", "%until;", "", {261}},
      {"%by;", "%by;", "", {261}},
      {"%resolve;", "%resolve;", "", {261}},
      {"%abend;", "%abend;", "", {138}},
      {"%unstr;", "%unstr;", "", {138}},
      // TO is consumed and does nothing
      {"a%to b", "a b", "", {}},
      // comments
      {"a %* comment; b", "a  b", "", {}},
      {"\"%* kept\"", "\"%* kept\"", "", {}},
      // the re-entry guard in open code
      {"%put a %let x=1; b;", " b;", "a", {88}},  // the %PUT ends where the refused %LET ended
      // escaped characters outside quoted text are left
      {"100%( %'", "100%( %'", "", {}},
  };
  for (const Case& c : cases) {
    fresh();
    EXPECT_EQ(run(c.program), c.text) << c.program;
    std::vector<std::string> l = lines();
    EXPECT_EQ(l.empty() ? "" : l.front(), c.log) << c.program;
    EXPECT_EQ(messages(), c.msgs) << c.program;
  }
}

TEST_F(OpenCodeTest, KeywordTableKeepsCodesAroundTheUnmatchedEntry) {
  using GetKw = const char*(int32_t*);
  int32_t n = 0;
  const char* kw = slot<GetKw>(43)(&n);
  ASSERT_EQ(n, 105);
  auto code = [&](std::string w) {
    w.resize(16, ' ');
    auto f = reinterpret_cast<hs_type_zlkupcs*>(session_->slots().get(31, 109));
    return f(w.data(), kw, n, 16);
  };
  EXPECT_EQ(code("LOOKTHRU"), 46);
  EXPECT_EQ(code("ACT"), 48);
  EXPECT_EQ(code("UNSTR"), 104);
  EXPECT_EQ(code("NRBQUOTE"), 22);
  EXPECT_EQ(code("sysmexecdepth"), 80);
  for (char c : std::string(kw + 47 * 16, 16)) EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(c)) || c == '_');
}

TEST_F(OpenCodeTest, MacroProcessingOffLeavesEveryWordButIncludeAndRun) {
  std::string file = ::testing::TempDir() + std::to_string(getpid()) + "_opencode_inc.txt";
  std::ofstream(file) << "included";
  std::string program = "%let a=1; %put x; &a %str(b) [%include '" + file + "';] %run;";
  prepare(program).scanner().macro_on = 0;
  EXPECT_EQ(runPrepared(), "%let a=1; %put x; &a %str(b) [included] ");
  EXPECT_TRUE(lines().empty());
}

TEST_F(OpenCodeTest, FunctionKeywordsReachTheFunctionSlot) {
  // The function keywords go to slot 29; a malformed call is reported, not left as text.
  EXPECT_EQ(run("%upcase(a) %sysfunc(x) %qsubstr(y)"), "A  ");
  EXPECT_EQ(messages(), (std::vector<int>{14, 81}));
}

TEST_F(OpenCodeTest, UnknownMacroNameIsLeftAsText) {
  EXPECT_EQ(run("x %nosuch y"), "x %nosuch y");
  EXPECT_EQ(messages(), std::vector<int>{21});
  mh::sessionLog().clear();
  prepare("x %nosuch y").scanner().warn_names = 0;
  EXPECT_EQ(runPrepared(), "x %nosuch y");
  EXPECT_TRUE(mh::sessionLog().entries().empty());
}

// ---- the macro call by name, with test doubles in the empty handler slots ----

struct CallDoubles {
  qov::MacroState* ms = nullptr;
  qov::ExecFrame outer{}, nested{};
  int intrp_calls = 0;
  int nested_after = 1;  // the yjintrp call that ends the nested frame
  bool empty_at_first = false;
};
CallDoubles* doubles = nullptr;

void ringOf(qov::ExecFrame* a) {
  a->next = a->prev = a;
  doubles->ms->frame_ring = a;
}
void ringAdd(qov::ExecFrame* head, qov::ExecFrame* f) {
  f->prev = head->prev;
  f->next = head;
  head->prev->next = f;
  head->prev = f;
}
void ringRemove(qov::ExecFrame* f) {
  if (f->next == f) {
    doubles->ms->frame_ring = nullptr;
    return;
  }
  f->prev->next = f->next;
  f->next->prev = f->prev;
  if (doubles->ms->frame_ring == f) doubles->ms->frame_ring = f->next;
}

int32_t fakeInvok(qov::TaskCtx*, void** member, qov::NameRecord* name) {
  doubles->outer.name = *name;
  ringOf(&doubles->outer);
  *member = &doubles->outer;
  return 0;
}
// The start leaves a nested frame of the same name innermost (a recursive call).
int32_t fakeFirst(qov::TaskCtx*, void*, int32_t, qov::NameRecord*) {
  doubles->nested.name = doubles->outer.name;
  ringAdd(&doubles->outer, &doubles->nested);
  return 0;
}
// The nested frame ends at call nested_after; the call after it ends the outer macro.
int32_t fakeIntrp(qov::TaskCtx*, int32_t) {
  CallDoubles& d = *doubles;
  ++d.intrp_calls;
  if (d.empty_at_first) {
    d.ms->frame_ring = nullptr;
    return qov::kIntrpNotText;
  }
  if (d.intrp_calls == d.nested_after) {
    ringRemove(&d.nested);
    return qov::kIntrpNotText;
  }
  if (d.intrp_calls > d.nested_after && d.ms->frame_ring) ringRemove(&d.outer);
  return d.intrp_calls > d.nested_after ? qov::kIntrpNotText : qov::kIntrpNewInput;
}

TEST_F(OpenCodeTest, MacroCallRunsTheInterpreterUntilItsOwnFrameEnds) {
  struct Case {
    int nested_after;
    bool empty_at_first;
    int calls;  // yjintrp calls
  };
  // Recursion with the same name: the loop holds the frame, not the name, and then calls
  // once more. An interpreter that empties the ring is not called again.
  const Case cases[] = {{1, false, 2}, {3, false, 4}, {1, true, 1}};
  for (const Case& c : cases) {
    fresh();
    CallDoubles d;
    doubles = &d;
    d.ms = state();
    d.nested_after = c.nested_after;
    d.empty_at_first = c.empty_at_first;
    void** t = table();
    t[16] = reinterpret_cast<void*>(&fakeInvok);
    t[10] = reinterpret_cast<void*>(&fakeFirst);
    t[15] = reinterpret_cast<void*>(&fakeIntrp);
    run("a %m b");
    EXPECT_EQ(d.intrp_calls, c.calls) << c.nested_after;
    EXPECT_EQ(d.ms->frame_ring, nullptr);
    t[16] = t[10] = t[15] = nullptr;
    d.ms->frame_ring = nullptr;
  }
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// Bad input gets messages, never a crash or a hang: every prefix of the example programs
// (statements and functions cut anywhere) runs to its end.
TEST_F(OpenCodeTest, EveryPrefixOfTheExamplesRunsToItsEnd) {
  for (const char* name : {"/examples/opencode.mac", "/examples/statements.mac"}) {
    std::ifstream in(std::string(QOV_SOURCE_DIR) + name);
    std::stringstream program;
    program << in.rdbuf();
    const std::string text = program.str();
    for (size_t n = 0; n <= text.size(); ++n) {
      fresh();
      run(text.substr(0, n));
      EXPECT_EQ(scanner_->state().handler_running, 0) << name << " " << n;
      EXPECT_EQ(scanner_->state().calls_off, 0) << name << " " << n;
    }
  }
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// Programs stitched from pieces of macro statements in random order end with the scanner
// state as it began: no guard, recognition switch or suspension level is left behind.
TEST_F(OpenCodeTest, RandomStatementPiecesLeaveTheScannerStateClean) {
  const char* pieces[] = {"%let ", "%put ", "%str(", "%nrstr(", "%bquote(", "%nrbquote(", "%superq(",
                          "%unquote(", "%quote(", "%eval(", "%sysevalf(", "%symexist(", "%global ",
                          "%symdel ", "%syslput ", "%list ", "%if ", "%then ", "%* ", "%%", "%'", "%(",
                          ")", "(", ";", "&", "&&", "x", "y1", " ", "=", "/", ",", "'", "\"", "readonly",
                          "nowarn", "_all_", "like=", "remote=", "1", "+", "%sysmexecname(", "%run "};
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), length(1, 40);
  for (int i = 0; i < 400; ++i) {
    std::string program;
    for (size_t n = length(random); n > 0; --n) program += pieces[pick(random)];
    fresh();
    run(program);
    const qov::ScannerState& st = scanner_->state();
    EXPECT_EQ(st.handler_running + st.calls_off + st.quoted_level + st.single_level + st.no_paren +
                  st.open_code_nesting + st.condition_nesting + st.nrstr + st.discard,
              0)
        << program;
    EXPECT_EQ(state()->quote_mode, 0) << program;
  }
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// In program text /* ... */ is a comment: no macro word or reference in it acts, and it is
// written as it stands; one left open runs to the end of the input.
TEST_F(OpenCodeTest, ProgramTextCommentsAreText) {
  struct Case {
    const char* program;
    const char* text;
  };
  const Case cases[] = {
      {"data a; /* %let c1=1; &c1 %put x; */ x=1/2; run;", "data a; /* %let c1=1; &c1 %put x; */ x=1/2; run;"},
      {"a /* b */ %let c2=2; c /* open %let c1=1;", "a /* b */  c /* open %let c1=1;"},
      {"x='/*' %let c2=2; y", "x='/*'  y"},  // inside quotes no comment starts
  };
  for (const Case& c : cases) {
    fresh();
    EXPECT_EQ(run(c.program), c.text) << c.program;
    int32_t code = 0;
    value("c1", &code);
    EXPECT_LT(code, 0) << c.program;
    EXPECT_TRUE(messages().empty()) << c.program;
  }
  fresh();
  run("a /* b */ %let c2=2;");
  EXPECT_EQ(value("c2"), "2") << "a statement after a closed comment runs";
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// Nesting past 20000 levels ends the task with one message and the error status, before
// the stack runs out (the task runs on its own large stack, and each level checks it).
// One test per kind, so that they run side by side.
class DeepNestingTest : public OpenCodeTest {
 protected:
  static constexpr int kNestingMessage = 907;
  static std::string nest(const char* open) {
    const int levels = 20500;
    std::string p = "%put X=";
    for (int i = 0; i < levels; ++i) p += open;
    p += "1";
    p.append(levels, ')');
    return p + ";%put after;";
  }
  void expectOneMessage(const std::string& program, const char* what) {
    mh::hostFacts().error_status = 0;
    run(program);
    EXPECT_EQ(count(kNestingMessage), 1) << what;
    const mh::LogEntry* e = mh::sessionLog().find(157, kNestingMessage);
    ASSERT_NE(e, nullptr) << what;
    EXPECT_NE(e->text.find(what), std::string::npos) << e->text;
    EXPECT_EQ(mh::hostFacts().error_status, 1012) << what;
  }
};

TEST_F(DeepNestingTest, Eval) { expectOneMessage(nest("%eval("), "Macro function calls"); }
TEST_F(DeepNestingTest, Unquote) { expectOneMessage(nest("%unquote("), "Macro function calls"); }
TEST_F(DeepNestingTest, Include) {
  std::string include = ::testing::TempDir() + std::to_string(getpid()) + "_self_include.mac";
  std::ofstream(include) << "%include '" << include << "';\n";
  expectOneMessage("%include '" + include + "';%put after;", "%INCLUDE files");
  std::remove(include.c_str());
}

}  // namespace
}  // namespace octest

namespace octest {
namespace {

// What one reference makes is bounded: a single resolution past the 65534-character value
// limit, and a reference whose rescans together make more than the budget, are refused
// with a message and left as text.
TEST_F(OpenCodeTest, ExpansionIsBounded) {
  const std::string big(60000, 'x');
  const std::string set = "%let v=" + big + ";%let two=%nrstr(&v&v);";
  std::string list = "%let many=%nrstr(";
  for (int i = 0; i < 300; ++i) list += "&v ";
  list += ");";
  struct Case {
    std::string program;
    int message;  // of set 31
    const char* left;  // what stays as text
  };
  const Case cases[] = {
      {set + "data; y=%unquote(&two); run;", 11, "data; y=&v&v; run;"},
      {set + list + "data; y=%unquote(&many); run;", 12, "&v &v"},
  };
  for (const Case& c : cases) {
    fresh();
    std::string out = run(c.program);
    EXPECT_EQ(count(c.message, 31), 1) << c.message;
    EXPECT_NE(out.find(c.left), std::string::npos) << c.message;
    EXPECT_LT(out.size(), size_t{17} << 20) << c.message;
  }
}

}  // namespace
}  // namespace octest
