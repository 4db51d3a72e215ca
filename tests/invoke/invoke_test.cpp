// Invoking and interpreting compiled macros written record by record: the result sequence
// of the interpreter, binding of arguments, loops, jumps and labels, damaged members, and
// the image read from memory or record by record.
#include "tests/invoke/invoke_fixture.h"

namespace invtest {
namespace {

using namespace qov;

// Plain log lines only.
std::vector<std::string> plain() {
  std::vector<std::string> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 0 && e.status == 0) out.push_back(e.text);
  return out;
}

// The programs of the example job, compiled by hand.
void storeExamples(std::function<void(const Assembler&)> store) {
  Assembler kw{"KW", 1, 2, 1};
  kw.add(parm("A", true)).add(parm("B", false)).add(parm("C", false, "dflt"));
  kw.add(statement(MI_PUT, "kw: [&a] [&b] [&c] &syspbuff"));
  store(kw);
  Assembler loops{"LOOPS"};
  loops.add(doIter(1, 4, "i", "1", "3"))             // 1
      .add(statement(MI_PUT, "i=&i"))                 // 2
      .add(loopEnd(MI_DOITEREND, 1))                  // 3
      .add(statement(MI_PUT, "after &i"))             // 4
      .add(doIter(2, 8, "j", "5", "1", "-2"))         // 5
      .add(statement(MI_PUT, "j=&j"))                 // 6
      .add(loopEnd(MI_DOITEREND, 2))                  // 7
      .add(statement(MI_PUT, "after &j"))             // 8
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "0"))  // 9, 10
      .add(doCond(MI_DOWHILE, 3, 15, "&k < 3"))       // 11
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "%eval(&k + 1)"))  // 12, 13
      .add(loopEnd(MI_DOWHILEEND, 3))                 // 14
      .add(statement(MI_PUT, "while &k"))             // 15
      .add(doCond(MI_DOUNTIL, 4, 0, "&k >= 5"))       // 16
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "%eval(&k + 1)"))  // 17, 18
      .add(loopEnd(MI_DOUNTILEND, 4))                 // 19
      .add(statement(MI_PUT, "until &k"));            // 20
  store(loops);
  Assembler jump{"JUMP", 1, 0, 0, 1};
  jump.add(parm("N", true))                                                   // 1
      .add(label("AGAIN", 6)).add(label("DONE", 14))                          // 2, 3
      .add(statement(MI_LET, "c")).add(statement(MI_LETEND, "0"))             // 4, 5
      .add(statement(MI_LET, "c")).add(statement(MI_LETEND, "%eval(&c + 1)"))  // 6, 7
      .add(branch(MI_IF, 10, "&c < &n")).add(branch(MI_JUMP, 6))              // 8, 9
      .add(statement(MI_LET, "to")).add(statement(MI_LETEND, "DONE"))         // 10, 11
      .add(statement(MI_GOTOV, "&to"))                                        // 12
      .add(statement(MI_PUT, "never"))                                        // 13
      .add(statement(MI_PUT, "jump &c"));                                     // 14
  store(jump);
  Assembler early{"EARLY", 1};
  early.add(parm("X", true)).add(branch(MI_IF, 4, "&x = 1")).add(opcodeOnly(MI_RETURN)).add(statement(MI_PUT, "early &x"));
  store(early);
  Assembler fact{"FACT", 1};
  fact.add(parm("N", true))                                  // 1
      .add(branch(MI_IF, 5, "&n <= 1"))                      // 2
      .add(text(" 1"))                                       // 3
      .add(branch(MI_JUMP, 6))                               // 4
      .add(text(" %eval(&n * %fact(%eval(&n - 1)))"));       // 5
  store(fact);
  Assembler inner{"INNER"};
  inner.add(statement(MI_LOCAL, "g")).add(statement(MI_LET, "g")).add(statement(MI_LETEND, "inner"));
  inner.add(statement(MI_PUT, "inner &g"));
  store(inner);
  Assembler outer{"OUTER"};
  outer.add(text(" %inner")).add(statement(MI_PUT, "outer &g"));
  store(outer);
}

const char* kExampleProgram =
    "%let g = global;\n"
    "%kw(1, C=x)\n"
    "%loops\n"
    "%jump(4)\n"
    "%early(1) %early(2)\n"
    "%put fact %fact(10);\n"
    "%outer %put open &g;\n";

const std::vector<std::string> kExampleLog = {
    "kw: [1] [] [x] (1, C=x)", "i=1", "i=2", "i=3", "after 4", "j=5", "j=3", "j=1", "after -1",
    "while 3", "until 5", "jump 4", "early 2", "fact 3628800", "inner inner", "outer global", "open global"};

TEST_F(InvokeTest, ExampleProgramsRunFromMemoryAndRecordByRecord) {
  for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
    fresh();
    state()->image_limit = limit;
    storeExamples([&](const Assembler& a) { store(a); });
    run(kExampleProgram);
    EXPECT_EQ(plain(), kExampleLog) << "image limit " << limit;
    EXPECT_EQ(messages(), std::vector<int>{}) << "image limit " << limit;
    EXPECT_EQ(state()->frame_ring, nullptr);
    EXPECT_EQ(state()->scope_array[0].depth, 0);
    EXPECT_EQ(state()->starting_count, 0);
  }
}

}  // namespace
}  // namespace invtest
