// The open-code utility statements: %LIST, %TSO / %CMS and %SYSEXEC (commands only when
// the session allows them), %RUN, the old-style macro commands, %WINDOW and %DISPLAY in a
// session without a display manager, %INPUT and %SYSMEXECDEPTH / %SYSMEXECNAME.
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

TEST_F(OpenCodeTest, ListShowsHeldLines) {
  const std::string program = "line one\nline two\nline three\n";
  struct Case {
    const char* list;
    std::vector<std::string> lines;
    std::vector<int> msgs;
  };
  const Case cases[] = {
      {"%list;", {"  1 line one", "  2 line two", "  3 line three", "  4 %list;"}, {}},
      {"%list 2;", {"  2 line two"}, {}},
      {"%list 2-3;", {"  2 line two", "  3 line three"}, {}},
      {"%list 3:3000000000;", {"  3 line three", "  4 %list 3:3000000000;"}, {}},
      {"%list 0;", {}, {172}},
      {"%list 9;", {}, {170}},
      {"%list 1 x;", {}, {171}},
  };
  for (const Case& c : cases) {
    fresh();
    run(program + c.list);
    EXPECT_EQ(lines(), c.lines) << c.list;
    EXPECT_EQ(messages(), c.msgs) << c.list;
  }
}

TEST_F(OpenCodeTest, OperatingSystemCommandsNeedTheSessionOption) {
  struct Case {
    const char* system;
    const char* program;
    bool allowed;
    std::vector<std::string> commands;
    int refusals;  // 33/2
  };
  const Case cases[] = {
      {"OS", "%tso true;", false, {}, 1},
      {"OS", "%tso true;", true, {"true"}, 0},
      {"OS", "%tso;", true, {""}, 0},
      {"OS2", "%tso true;", true, {}, 0},  // not this system: discarded without a message
      {"CMS", "%cms exit 3;", true, {"exit 3"}, 0},
      {"OS", "%cms true;", true, {}, 0},
      {"LIN X64", "%sysexec exit 2;", true, {"exit 2"}, 0},
      {"LIN X64", "%sysexec true;", false, {}, 1},
      // The command is the text without its macro quoting; a quoted ";" belongs to it.
      {"OS", "%tso echo %str(a;b) %nrstr(%x);", true, {"echo a;b %x"}, 0},
      {"LIN X64", "%sysexec echo %str(a;b);", true, {"echo a;b"}, 0},
  };
  for (const Case& c : cases) {
    fresh();
    mh::hostFacts().short_platform = c.system;
    if (c.allowed) session_->options().setNumber(mh::kCommandOption, 0, 1);
    EXPECT_EQ(run(std::string(c.program) + " after"), " after") << c.program;
    EXPECT_EQ(mh::statementHost().commands, c.commands) << c.program;
    EXPECT_EQ(count(2, 33), c.refusals) << c.program;
  }
  mh::hostFacts().short_platform = "CMS";
  session_->options().setNumber(mh::kCommandOption, 0, 1);
  run("%cms exit 3;");
  EXPECT_EQ(state()->rc_value, 3);
}

TEST_F(OpenCodeTest, RunLowersTheNestingCountOnce) {
  prepare("%run; %run x; y");
  EXPECT_EQ(runPrepared(), "  y");
  EXPECT_EQ(messages(), std::vector<int>{185});
  EXPECT_EQ(scanner_->state().open_code_nesting, 0);
}

TEST_F(OpenCodeTest, OldStyleMacroCommands) {
  run("%listm; %mlist a; %act; %del a b; %deactivate c; %activate abcdefghij; %deact;");
  std::vector<std::string> calls;
  for (const auto& c : mh::statementHost().calls) calls.push_back(c.service + ":" + c.args.front());
  EXPECT_EQ(calls, (std::vector<std::string>{"ytoldls:*", "ytoldls:a       ", "ytolddl:a       ",
                                             "ytolddl:b       ", "ytoldda:c       "}));
  // An operand over 8 characters is refused, not cut to its first 8.
  EXPECT_EQ(messages(), (std::vector<int>{206, 903, 206}));
  EXPECT_EQ(scanner_->state().command_operand, 0);
  // Quoting delimiters are no operands, and a quoted ";" does not end the command.
  fresh();
  EXPECT_EQ(run("%del %str(a) %str(b;c); after"), " after");
  calls.clear();
  for (const auto& c : mh::statementHost().calls) calls.push_back(c.service + ":" + c.args.front());
  EXPECT_EQ(calls, (std::vector<std::string>{"ytolddl:a       ", "ytolddl:b       ", "ytolddl:;       ",
                                             "ytolddl:c       "}));
}

TEST_F(OpenCodeTest, WindowsWithoutADisplayManager) {
  EXPECT_EQ(run("%window w color=red; %display w; after"), "  after");
  EXPECT_EQ(count(1, 33), 2);
  EXPECT_EQ(scanner_->state().handler_running, 0);
  fresh();
  prepare("%window w; %display w; after").state().special[11] = 1;
  EXPECT_EQ(runPrepared(), "  after");
  EXPECT_EQ(messages(), (std::vector<int>{164, 164}));
  fresh();
  qov::TaskCtx other{};
  prepare("%window w; after").scanner().task = &other;
  EXPECT_EQ(runPrepared(), " after");
  EXPECT_EQ(messages(), std::vector<int>{178});
}

TEST_F(OpenCodeTest, InputReadsATerminalLine) {
  mh::statementHost().terminal = {"one two three", "whole line", "x y"};
  run("%input a b; %input; %put [&a] [&b] [&sysbuffr];");
  EXPECT_EQ(lines().back(), "[one] [two three] [whole line]");
  // Quoted names lose their delimiters, and a quoted ";" does not end the name list.
  EXPECT_EQ(run("%input %str(c) %str(d;); after"), " after");
  EXPECT_EQ(value("C"), "x");
  EXPECT_EQ(value("D"), "y");
  EXPECT_EQ(messages(), std::vector<int>{13});  // ";" is no name
}

TEST_F(OpenCodeTest, MacroExecutionDepthAndNameInOpenCode) {
  run("%put %sysmexecdepth [%sysmexecname(0)] [%sysmexecname(2)];");
  EXPECT_EQ(lines().back(), "0 [OPEN CODE] []");
  EXPECT_EQ(count(4, 33), 1);
  // A level that is not a number, or an argument without its ")", is reported, not read as 0.
  mh::sessionLog().clear();
  run("%put [%sysmexecname(abc)] [%sysmexecname()];");
  EXPECT_EQ(lines().back(), "[] []");
  EXPECT_EQ(count(4, 33), 2);
  mh::sessionLog().clear();
  run("%put [%sysmexecname(0; %put next;");
  EXPECT_EQ(count(205), 1);
  EXPECT_EQ(lines().back(), "next");
}

}  // namespace
}  // namespace octest
