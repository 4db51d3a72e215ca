// %SYSFUNC, %QSYSFUNC, %SYSCALL and the text functions over minihost's function library, run
// through the real dispatcher: results, messages and the status each call leaves.
#include <string>

#include "host/functions.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

// Runs whole open-code programs and compares what they leave behind: the last log line, the
// message numbers in order and the highest error status. Later tests look past the results, at
// argument blocks going back to their free list and at calls made while a macro is running. The
// long argument lists come from numbers(), where numbers(3) gives "1,2,3".
std::string numbers(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

TEST_F(OpenCodeTest, SysfuncAndTextFunctionCases) {
  struct Case {
    std::string program;  // a %put whose last log line is compared
    const char* log;
    std::vector<int> msgs;
    int status;           // the highest status left
  };
  // A row with several calls lists the messages of all of them in call order: sqrt(-1) and then
  // log(0) give 210, 228, 210, 228. The status is not implied by a message: exp(1000) reports 221
  // yet leaves 0, while mod(5,0) leaves 4. With IGNFNCERR the same mod(5,0) still prints "." but
  // must leave no message and status 0.
  const Case cases[] = {
      {"%put %length(abc) %substr(abcdef,2,3) %scan(a b c,2) %upcase(xyz) %index(abcabc,ca);",
       "3 bcd b XYZ 3", {}, 0},
      {"%put %sysfunc(putn(0,date9.)) %sysfunc(mod(7,3)) %sysfunc(round(2.567,0.01)) "
       "%sysfunc(mdy(2,29,2024),yymmdd10.);", "01JAN1960 1 2.57 2024-02-29", {}, 0},
      {"%put [%length()] [%upcase()];", "[0] []", {}, 0},
      {"%put [%scan(a b c,-1)] [%qupcase(a,b)] [%sysfunc(lowcase(A,B))] [%sysfunc(min(3,,1))];",
       "[c] [A,B] [a,b] [1]", {}, 0},
      // formats
      {"%put [%sysfunc(putn(1234.5,comma10.2))] [%sysfunc(putn(5,z4.))] [%sysfunc(putc(abc,$2.))];",
       "[1,234.50] [0005] [ab]", {}, 0},
      {"%put [%sysfunc(putn(3661,time8.))] [%sysfunc(putn(0,datetime20.))] [%sysfunc(weekday(0))];",
       "[1:01:01] [01JAN1960:00:00:00] [6]", {}, 0},
      {"%put [%sysfunc(mod(123456,1000000),2.)];", "[123456]", {220}, 0},
      {"%put [%sysfunc(mod(7,3),nofmt5.)];", "[1]", {235}, 0},
      {"%put [%sysfunc(mod(5,0), , IGNFNCERR)];", "[.]", {}, 0},
      // out of range
      {"%put [%substr(abc,12345678901234567,1)];", "[]", {165}, 4},
      {"%put [%substr(abc,123456789,1)];", "[]", {165}, 4},
      {"%put [%substr(abc,2,5)];", "[bc]", {165}, 4},
      {"%put [%sysfunc(substr(abc,2,5))];", "[]", {210}, 4},
      {"%put [%sysfunc(mod(5,0))];", "[.]", {210, 228}, 4},
      {"%put [%sysfunc(sqrt(-1))] [%sysfunc(log(0))];", "[.] [.]", {210, 228, 210, 228}, 4},
      {"%put [%sysget(QOV_NO_SUCH_VARIABLE)];", "[]", {184}, 4},
      // errors
      {"%put [%sysfunc(exp(1000))];", "[.]", {221}, 0},
      {"%put [%sysfunc(put(1,8.))];", "[]", {219}, 1012},
      {"%put [%sysfunc(nosuch(1))];", "[]", {213}, 1012},
      {"%put [%sysfunc(mdy(2,30,2024))];", "[.]", {211, 212}, 1012},
      {"%put [%sysfunc(mod(xyz,3))];", "[.]", {216, 234}, 1012},
      {"%put [%sysfunc(mod(7,3,1))] [%substr(abc)];", "[.] []", {214, 81}, 1012},
      {"%put [%sysfunc(1x)];", "[)]", {243}, 1012},
      {"%put [%sysfunc(mod(7,3) x)];", "[)]", {205}, 1012},
      // argument blocks past the pooled 12 entries
      {"%put [%sysfunc(max(" + numbers(10) + "))] [%sysfunc(max(" + numbers(11) + "))] [%sysfunc(max(" +
           numbers(21) + "))];", "[10] [11] [21]", {}, 0},
      {"%put [%length(" + std::string(70000, 'x') + ")];", "[]", {990}, 1012},
  };
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    std::vector<std::string> l = lines();
    // A program that logged nothing is compared as "", so it fails here instead of calling back()
    // on an empty vector. The label is cut to 80 characters because one program holds 70000 of
    // them.
    EXPECT_EQ(l.empty() ? "" : l.back(), c.log) << c.program.substr(0, 80);
    EXPECT_EQ(messages(), c.msgs) << c.program.substr(0, 80);
    EXPECT_EQ(mh::hostFacts().error_status, c.status) << c.program.substr(0, 80);
  }
}

TEST_F(OpenCodeTest, SyscallChangesItsVariablesOnlyWhenEveryOneExists) {
  run("%let a=3;%let b=1;%let c=2;%syscall sortn(a,b,c);%put &a &b &c;");
  EXPECT_EQ(lines().back(), "1 2 3");
  fresh();
  run("%let a=b;%let b=a;%syscall sortc(a,b);%put &a &b;");
  EXPECT_EQ(lines().back(), "a b");
  fresh();
  // Sorting 2 and 1 would give "1 2". The log must still show "2 1", because the unknown name
  // between them stops both values from being written back.
  run("%let a=2;%let b=1;%syscall sortn(a,nothere,b);%put &a &b;");
  EXPECT_EQ(lines().back(), "2 1");
  EXPECT_EQ(messages(), (std::vector<int>{216, 234}));
  EXPECT_EQ(mh::hostFacts().error_status, 1012);
  fresh();
  // An unknown routine has its own message here, 257, where %SYSFUNC reports 213 for an unknown
  // function.
  run("%syscall nosuch(a);");
  EXPECT_EQ(messages(), std::vector<int>{257});
}

TEST_F(OpenCodeTest, ArgumentBlocksComeBackToTheirPool) {
  // The first call fills the pools; later calls take from them and give everything back.
  run("%put %sysfunc(substr(abcdef,2,3));");
  qov::MacroState* ms = state();
  auto freeCount = [&] {
    int n = 0;
    // A block on the free list keeps the pointer to the next one in its count field, hence the
    // cast. The walk is valid only for free blocks.
    for (auto* b = static_cast<qov::FncArgBlock*>(ms->arg_block_free); b;
         b = reinterpret_cast<qov::FncArgBlock*>(b->count))
      ++n;
    return n;
  };
  int before = freeCount();
  // Pins how many blocks are free once the first call has returned its own; a change to how the
  // pool is filled has to be matched here.
  EXPECT_EQ(before, 39);
  void* list = ms->arg_block_list;
  // The 25 arguments of max exceed a pooled block's 12 entries, so this line mixes pooled blocks
  // with a larger one, and neither kind may shift the free count.
  run("%put %sysfunc(substr(abcdef,2,3)) %sysfunc(max(" + numbers(25) + ")) %sysfunc(putn(1,z3.));");
  EXPECT_EQ(lines().back(), "bcd 25 001");
  EXPECT_EQ(freeCount(), before);
  // An equal free count would not show a change to this other list, so its head is compared as
  // well.
  EXPECT_EQ(ms->arg_block_list, list);
}

TEST_F(OpenCodeTest, FunctionsRunInsideMacros) {
  run("%macro m(x);%let a=9;%let b=4;%syscall sortn(a,b);"
      "%put &a &b %substr(&x,2,3) %sysfunc(putn(%length(&x),z4.));%mend;%m(abcdef)");
  EXPECT_EQ(lines().back(), "4 9 bcd 0006");
  fresh();
  // Too many arguments inside a running macro ends it.
  run("%macro m;%put [%substr(a,1,1,1)];%put not reached;%mend;%m");
  EXPECT_EQ(count(80), 1);
  for (const std::string& l : lines()) EXPECT_NE(l, "not reached");
}

}  // namespace
}  // namespace octest
