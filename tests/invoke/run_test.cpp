// Whole macro programs, compiled by the definition compiler and run: binding of arguments,
// the run-time loops and conditions, the interpreter's result sequence, the image shared by
// a recursion, and every way a task ends inside a macro leaving nothing running.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "minihost/pools.h"
#include "tests/invoke/invoke_fixture.h"

namespace invtest {
namespace {

std::vector<std::string> plain() {
  std::vector<std::string> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 0 && e.status == 0) out.push_back(e.text);
  return out;
}

class RunTest : public InvokeTest {
 protected:
  // Nothing of a macro is left: no frame, no local scope, no start in progress.
  void expectNothingRunning(const std::string& what) {
    qov::MacroState* ms = state();
    EXPECT_EQ(ms->frame_ring, nullptr) << what;
    EXPECT_EQ(ms->scope_array ? ms->scope_array[0].depth : 0, 0) << what;
    EXPECT_EQ(ms->starting_count, 0) << what;
    EXPECT_EQ(ms->secure_running, 0) << what;
  }
  // Blocks of the environment's pool, the %DO cell blocks (kept for reuse) aside.
  size_t poolBlocks() {
    qov::MacroState* ms = state();
    size_t cells = 0;
    for (void* b = ms->do_cells; b;) {
      ++cells;
      b = *static_cast<void**>(b);
      if (b == ms->do_cells) break;
    }
    return mh::Environment::of(session_->root().ctx())->pool().blockCount() - cells;
  }
  // Runs through runProgramFile's task end handling, as `minihost run` does.
  int runFile(const std::string& program) {
    std::string path = "/tmp/qov_run_test_" + std::to_string(getpid()) + ".mac";
    std::ofstream(path) << program;
    std::FILE* out = std::tmpfile();
    std::string error;
    int rc = mh::runProgramFile(path, out, &error);
    std::fclose(out);
    std::remove(path.c_str());
    return rc;
  }
};

TEST_F(RunTest, ExampleProgramLogsInOrderFromMemoryAndRecordByRecord) {
  std::ifstream in(std::string(QOV_SOURCE_DIR) + "/examples/macros.mac");
  std::stringstream program;
  program << in.rdbuf();
  const std::vector<std::string> expected = {
      "kw: [1] [] [x] (1, C=x)", "i=1", "i=2", "i=3", "after 4", "j=5", "j=3", "j=1", "after -1",
      "while 3", "until 5", "jump 4", "early 2", "fact 3628800", "inner inner", "outer global", "open global"};
  // A frame clears only what it reads before it writes it: with every block that is not
  // asked to be zero filled with a pattern, the program runs the same.
  for (bool pattern : {false, true})
    for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
      fresh();
      mh::poolControls().pattern_fill = pattern;
      state()->image_limit = limit;
      run(program.str());
      EXPECT_EQ(plain(), expected) << "image limit " << limit << " pattern " << pattern;
      EXPECT_EQ(messages(), std::vector<int>{}) << "image limit " << limit << " pattern " << pattern;
      expectNothingRunning("limit " + std::to_string(limit));
    }
  mh::poolControls().pattern_fill = false;
}

TEST_F(RunTest, ArgumentsBindToParameters) {
  struct Case {
    const char* program;
    std::vector<std::string> log;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%macro m(a, b=dflt, c=); %put [&a] [&b] [&c]; %mend m; %m()", {"[] [dflt] []"}, {}},
      {"%macro m(a, b=dflt); %put [&a] [&b]; %mend m; %m(x, B=y)", {"[x] [y]"}, {}},
      {"%macro m / parmbuff; %put &syspbuff; %mend m; %m(1, 2)", {"(1, 2)"}, {}},
      {"%macro m(a) / parmbuff; %put [&a] &syspbuff; %mend m; %m(1, 2)", {"[1] (1, 2)"}, {}},
      {"%macro m(a); %put [&a]; %mend m; %m((1, 2))", {"[(1, 2)]"}, {}},
      {"%macro m(a); %put [&a]; %mend m; %m(%eval(1 + 2))", {"[3]"}, {}},
      {"%macro m(a); %put x; %mend m; %m(1, 2)", {}, {99}},
      {"%macro m(a); %put x; %mend m; %m(z=1)", {}, {100}},
      {"%macro m(a, b=); %put x; %mend m; %m(1, b=1, B=2)", {}, {101}},
      {"%macro m(a, b=); %put x; %mend m; %m(b=1, 2)", {}, {161}},
      {"%macro m(a); %put x; %mend m; %m(1", {}, {208}},
      {"%macro m; %put [m]; %mend m; %m next", {"[m]"}, {}},
      // Statement style: positional words, then keyword words; a keyword word alone is "1".
      {"%macro s(a, b, c=, d=no) / stmt; %put [&a] [&b] [&c] [&d]; %mend s; s 1 2 c;", {"[1] [2] [1] [no]"}, {}},
      {"%macro s(a, c=, d=no) / stmt; %put [&a] [&c] [&d]; %mend s; s x(1)y d=yes c=3;", {"[x(1)y] [3] [yes]"}, {}},
      {"%macro s(a, b) / stmt; %put [&a] [&b]; %mend s; s b=1;", {"[b=1] []"}, {}},
      {"%macro s(a) / stmt parmbuff; %put [&a]&syspbuff; %mend s; s q r=1;", {"[q] q r=1"}, {}},
      {"%macro s(a) / stmt; %put x; %mend s; s 1 zz;", {}, {100}},
      {"%macro s(a) / stmt; %put x; %mend s; s 1 2x=3;", {}, {84}},
      {"%macro s(a) / stmt; %put x; %mend s; s 1 a;", {}, {101}},
  };
  for (const Case& c : cases) {
    fresh();
    std::string out = run(c.program);
    EXPECT_EQ(plain(), c.log) << c.program;
    std::vector<int> msgs;
    for (int n : messages())
      if (n != 94) msgs.push_back(n);
    EXPECT_EQ(msgs, c.msgs) << c.program;
    expectNothingRunning(c.program);
  }
}

// The "(" of an argument list after blanks, a line end, a reference or the end of a macro's
// text, or none at all: a "(" found by the look ahead is read on from where it was found.
TEST_F(RunTest, ArgumentListsStartWhereverTheirParenthesisComesFrom) {
  const std::string m = "%macro m(a); %put [&a]; %mend m; ";
  struct Case {
    std::string program;
    std::string output;  // blanks at either end aside
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {m + "%m   (x)", "", {"[x]"}},
      {m + "%m\n(x)", "", {"[x]"}},
      {m + "%m /* c */ (x)", "/* c */ (x)", {"[]"}},
      {m + "%let p = (y); %m&p", "&p", {"[]"}},
      {m + "%macro w; %m %mend w; %w(z) after", "after", {"[z]"}},
      {m + "%macro w; %m %mend w; %w  (z) after", "after", {"[z]"}},
      {m + "%macro w; %m %mend w; %w next", "next", {"[]"}},
      {m + "%macro v; ( %mend v; %m%v q)", "( q)", {"[]"}},
      {m + "%m text after", "text after", {"[]"}},
      {m + "%put before %m(inner) after;", "", {"[inner]", "before  after"}},
      {"%macro m(a) / parmbuff; %put [&a] &syspbuff; %mend m; %m  (1, 2)", "", {"[1] (1, 2)"}},
      {m + "%macro w; %m %put tail; %mend w; %w", "", {"[]", "tail"}},
      {m + "%macro d; %macro e; %m(x) %mend e; %mend d; %d %e", "", {"[x]"}},
      {"%macro m(a); &a %mend m; %let v = %m (k);%put [&v];", "", {"[k]"}},
      {m + "%macro w; %m\n%mend w; %w((p))", "", {"[(p)]"}},
      // A statement the look ahead runs before the "(" (text of the macro after it comes first).
      {m + "%macro w; %m %put p; X) %mend w; %w(1) after", "(1) after", {"p", "[]"}},
      {m + "%macro w; %m %put p; ) %mend w; %w (1)after)", "", {"p", "[(1)after]"}},
  };
  for (const Case& c : cases) {
    fresh();
    std::string out = run(c.program);
    size_t from = out.find_first_not_of(" \n"), to = out.find_last_not_of(" \n");
    EXPECT_EQ(from == std::string::npos ? "" : out.substr(from, to - from + 1), c.output) << c.program;
    EXPECT_EQ(plain(), c.log) << c.program;
    EXPECT_EQ(messages(), std::vector<int>{}) << c.program;
    expectNothingRunning(c.program);
  }
}

// A statement-style macro is called only as the first word of a statement of program text;
// deleted, its name is text again.
TEST_F(RunTest, StatementStyleCallsTakeTheFirstWordOfAStatement) {
  std::string out = run(
      "%macro st(a) / stmt; %put st [&a]; [&a] %mend st;\n"
      "%macro inner; st i; %mend inner;\n"
      "data x; st one; run st two; %inner\n"
      "%sysmacdelete st;\n"
      "st again;\n");
  EXPECT_EQ(plain(), (std::vector<std::string>{"st [one]", "st [i]"}));
  EXPECT_NE(out.find("data x; [one]"), std::string::npos) << out;
  EXPECT_NE(out.find("run st two;"), std::string::npos) << out;
  EXPECT_NE(out.find("st again;"), std::string::npos) << out;
  expectNothingRunning("statement style");
}

// The notes a running macro writes, by the session options that ask for them.
TEST_F(RunTest, TraceDescriptionAndSourceNotes) {
  const std::string program =
      "%macro t(n) / des='Counts'; %do i = 1 %to &n; %end; %do j = 2 %to 1; %end; %let k = 0;"
      " %do %while(&k < 1); %let k = 1; %end; %do %until(1); %end; %if &n = 2 %then %goto out;"
      " %out: %global g; %mend t; %t(2)";
  struct Case {
    std::vector<std::pair<const char*, int>> options;
    int64_t image_limit;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {{{"TRACE_NOTES", 1}, {"SOURCE_NOTES", 1}},
       1 << 20,
       {113, 249, 312, 114, 126, 127, 345, 126, 118, 128, 118, 26, 130, 131, 116, 125, 121, 115}},
      {{{"TRACE_NOTES", 1}, {"GENERIC_NOTES", 1}}, 1 << 20, {113, 250, 114, 126, 127, 345, 126, 118, 128, 118, 26,
                                                         130, 131, 116, 125, 121, 115}},
      {{{"DESCRIPTION_NOTES", 1}}, 1 << 20, {273}},
      {{{"DESCRIPTION_NOTES", 1}, {"GENERIC_NOTES", 1}}, 1 << 20, {274}},
      {{{"SOURCE_NOTES", 1}}, 0, {312}},
  };
  for (const Case& c : cases) {
    fresh();
    for (auto [name, value] : c.options) session_->options().setNumber(name, 0, value);
    state()->image_limit = c.image_limit;
    run(program);
    EXPECT_EQ(messages(), c.msgs) << c.options[0].first << " " << c.msgs.size();
    if (c.image_limit == 0) EXPECT_NE(mh::sessionLog().entries().back().text.find("from disk"), std::string::npos);
  }
  // A recursion shares the image of the running call.
  fresh();
  session_->options().setNumber("SOURCE_NOTES", 0, 1);
  run("%macro r(n); %if &n > 0 %then %r(%eval(&n - 1)); %mend r; %r(1)");
  std::vector<std::string> where;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 157 && e.number == 312) where.push_back(e.text.substr(e.text.find(" runs ") + 6, 11));
  EXPECT_EQ(where, (std::vector<std::string>{"from memory", "from reused"}));
}

TEST_F(RunTest, LoopsAndConditionsAtTheirEdges) {
  struct Case {
    const char* body;
    std::vector<std::string> log;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%do i = 3 %to 1; %put in; %end; %put i=&i;", {"i=3"}, {}},
      {"%do i = 1 %to 3; %end; %put i=&i;", {"i=4"}, {}},
      {"%do i = 1 %to 2; %do i = &i %to 2; %put &i; %end; %end; %put i=&i;", {"1", "2", "i=4"}, {}},
      {"%do i = 1 %to 3 %by 0; %end;", {}, {68, 94}},
      {"%do i = 1.5 %to 3; %end;", {}, {67, 94}},
      {"%do %until(1); %put once; %end;", {"once"}, {}},
      {"%do %while(0); %put never; %end; %put done;", {"done"}, {}},
      {"%do i = 1 %to 5; %let i = 5; %put &i; %end; %put i=&i;", {"5", "i=6"}, {}},
      {"%do i = 1 %to 2; %let i = x; %end;", {}, {175, 94}},
      {"%do i = 9223372036854775806 %to 9223372036854775807; %put &i; %end;",
       {"9223372036854775806", "9223372036854775807"}, {}},
      {"%if 000000001 %then %put yes; %else %put no;", {"yes"}, {}},
      // Condition values: integers of up to 15 digits and longer ones, signs, zero.
      {"%if -1 %then %put a; %if 0 %then %put b; %if 999999999999999 %then %put c; "
       "%if 1234567890123456789 %then %put d; %if -0 %then %put e; %if 2-2 %then %put f;",
       {"a", "c", "d"}, {}},
      {"%if abc %then %put yes;", {}, {94}},
      {"%do i = 1 %to 3; %if &i = 2 %then %goto out; %end; %out: %put out &i;", {"out 2"}, {}},
      {"%let l = nowhere; %goto &l; %there: %put no;", {}, {65, 94}},
      {"%let n = 0; %again: %let n = %eval(&n + 1); %do i = 1 %to 2; %if &n < 3 %then %goto again; "
       "%put &n &i; %end;",
       {"3 1", "3 2"}, {}},
      {"%do i = 1 %to 2; %let i = 1e19; %end;", {}, {159, 94}},
  };
  for (const Case& c : cases) {
    fresh();
    run(std::string("%macro m; ") + c.body + " %mend m; %m");
    EXPECT_EQ(plain(), c.log) << c.body;
    std::vector<int> msgs;
    for (int n : messages())
      if (n != 23 && n != 259) msgs.push_back(n);
    EXPECT_EQ(msgs, c.msgs) << c.body;
    expectNothingRunning(c.body);
  }
}

// A %LET of a plain name reads only its value back; a computed name (&nm, nm = x) reads the
// whole statement. Both give the same value, log and messages for every kind of value.
TEST_F(RunTest, AssignmentsOfPlainAndComputedNamesAgree) {
  const char* values[] = {
      "%eval(1+2)", "a   b", "%str() abc", "%str( ) abc", "&empty abc", "&empty", "'a;b' c", "%str(a;b)",
      "%nrstr(%%x) &y", "", "= 5", "%put hi", "/* c */ 1", "&y&y", "%bquote( q )", "%substr(abcdef, 2, 3)x",
      "%eval(1+)", "&undefined", "%m2", "%m2 tail", "\"d;q\" e", "%let",
  };
  for (const char* name : {"x", "sysx"}) {
    for (const char* value : values) {
      std::vector<std::string> logs[2];
      for (int computed = 0; computed < 2; ++computed) {
        fresh();
        std::string target = computed ? "&nm" : name;
        run(std::string("%let nm = ") + name + "; %let empty = ; %let y = Y;" +
            " %macro m2; %let inner = 1; got %mend m2;" + " %macro m; %local " + name + "; %let " + target +
            " = " + value + "; %put [&" + name + "]; %mend m; %m %put global [&" + name + "];");
        logs[computed] = log();
      }
      EXPECT_EQ(logs[0], logs[1]) << name << " = " << value;
      if (value == values[0])
        EXPECT_TRUE(std::any_of(logs[0].begin(), logs[0].end(),
                                [](const std::string& l) { return l.find("[3]") != std::string::npos; }))
            << name;
    }
  }
}

// The interpreter's answers to the scanner, recorded around the real slot.
std::vector<int32_t>* g_results = nullptr;
int32_t (*g_real)(qov::TaskCtx*, int32_t) = nullptr;
int32_t recordingIntrp(qov::TaskCtx* task, int32_t resume) {
  int32_t r = g_real(task, resume);
  if (g_results) g_results->push_back(resume == 0 ? 100 + r : r);
  return r;
}

TEST_F(RunTest, InterpreterHandsTextBackInSteps) {
  struct Case {
    std::string program;
    std::vector<int32_t> results;
  };
  std::string big(600, 'x');
  const Case cases[] = {
      // 600 characters end a call; the last call ends the macro with its text still open.
      {"%macro m; " + big + " %put a; " + big + " %put b; %mend m; %m", {1, 4, 2}},
      // A %LET after text waits for the next call.
      {"%macro m; x %let a = 1; y &a %mend m; %m", {1, 4, 2}},
      // No text at all.
      {"%macro m; %let a = 1; %mend m; %m", {3}},
      // A look-ahead past the end of t's text: t's next instruction is not text, so the
      // text-only call answers 5 (here 105) and nothing of t runs for it.
      {"%macro a(p); %put [&p]; %mend a; %macro t; %a %put later; %mend t; %t", {1, 105, 3, 2}},
  };
  for (const Case& c : cases) {
    fresh();
    std::vector<int32_t> results;
    g_results = &results;
    g_real = reinterpret_cast<int32_t (*)(qov::TaskCtx*, int32_t)>(table()[15]);
    table()[15] = reinterpret_cast<void*>(&recordingIntrp);
    run(c.program);
    table()[15] = reinterpret_cast<void*>(g_real);
    g_results = nullptr;
    EXPECT_EQ(results, c.results) << c.program;
    expectNothingRunning(c.program);
  }
}

int32_t g_loads = 0;
hs_type_ylminfo* g_info = nullptr;
int32_t countingInfo(void* member, int32_t item, int64_t* value) {
  if (item == qov::kInfoCount) ++g_loads;
  return g_info(member, item, value);
}

TEST_F(RunTest, RecursionLoadsItsImageOnce) {
  run("%macro fact(n); %if &n <= 1 %then 1; %else %eval(&n * %fact(%eval(&n - 1))); %mend fact;");
  g_info = reinterpret_cast<hs_type_ylminfo*>(session_->slots().get(hs_vec_ylminfo, hs_slot_ylminfo));
  session_->slots().set(hs_vec_ylminfo, hs_slot_ylminfo, reinterpret_cast<void*>(&countingInfo));
  g_loads = 0;
  mh::sessionLog().clear();
  run("%put %fact(12);");
  EXPECT_EQ(plain(), std::vector<std::string>{"479001600"});
  EXPECT_EQ(g_loads, 1);
  expectNothingRunning("fact");
}

TEST_F(RunTest, TaskEndsInsideMacrosLeaveNothingRunning) {
  struct Case {
    const char* name;
    std::string program;
    std::function<void()> arrange;
    int msg;
  };
  const Case cases[] = {
      {"abort", "%macro a; %put before; %abort; %put after; %mend a; %macro b; %a %mend b;|%b", [] {}, 0},
      {"nesting", "%macro r(n); %if &n > 0 %then %r(%eval(&n - 1)); %mend r;|%r(50)",
       [] { mh::macroSettings().max_scopes = 10; }, 907},
      {"interrupt", "%macro f; %do %while(1); %end; %mend f;|%f",
       [this] { session_->task().attention = 1; }, 0},
  };
  for (const Case& c : cases) {
    fresh();
    size_t bar = c.program.find('|');
    EXPECT_EQ(runFile(c.program.substr(0, bar)), 0) << c.name;
    c.arrange();
    // The second run of the call finds what the first made once (the evaluator's blocks).
    size_t blocks = 0;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) blocks = poolBlocks();
      mh::sessionLog().clear();
      EXPECT_EQ(runFile(c.program.substr(bar + 1)), 1) << c.name;
      if (c.msg) EXPECT_EQ(count(c.msg), 1) << c.name;
      expectNothingRunning(c.name);
    }
    EXPECT_EQ(poolBlocks(), blocks) << c.name;
    mh::macroSettings().max_scopes = 20000;
    session_->task().attention = 0;
  }
}

TEST_F(RunTest, FailedAllocationAtEachStepLeavesNothingRunning) {
  for (int64_t n = 1; n <= 40; ++n) {
    fresh();
    runFile("%macro m(a); %do i = 1 %to 2; %put &a &i; %end; %mend m; %m(w)");
    size_t blocks = poolBlocks();
    mh::failAllocationAfter(n);
    runFile("%m(x) %m(y)");
    mh::failAllocationAfter(0);
    expectNothingRunning("allocation " + std::to_string(n));
    EXPECT_EQ(poolBlocks(), blocks) << "allocation " << n;
  }
}

}  // namespace
}  // namespace invtest
