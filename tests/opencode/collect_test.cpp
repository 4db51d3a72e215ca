// The collection of %EVAL, %SYSEVALF and condition texts takes runs of plain characters from
// the input in one step (yjplain) where it read them token by token before. Each program runs
// twice, with the service and with its slot answering "nothing plain here": the program text
// and every log line must agree.
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

int32_t nothingPlain(qov::TaskCtx*, const char**, int32_t* length) {
  *length = 0;
  return 0;
}

struct Ran {
  std::string output;
  std::vector<std::string> log;
};

class CollectTest : public OpenCodeTest {
 protected:
  Ran runWith(const std::string& program, bool plain_runs) {
    fresh();
    if (!plain_runs) session_->slots().set(hs_vec_yjplain, hs_slot_yjplain, reinterpret_cast<void*>(&nothingPlain));
    Ran r;
    r.output = run(program);
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      r.log.push_back(std::to_string(e.set) + "/" + std::to_string(e.number) + ": " + e.text);
    return r;
  }
};

TEST_F(CollectTest, PlainRunsCollectWhatTheTokensWould) {
  std::string long_sum = "1";
  while (long_sum.size() < 700) long_sum += " + 1";
  std::string longer_sum = "1";
  while (longer_sum.size() < 70000) longer_sum += "+1";
  const std::string kPrograms[] = {
      "%let s = 5; %put [%eval(&s + 12*2)] [%eval( 1 +  2 )] [%eval(1+2 )] [%eval(  7)];",
      "%let s = 5; %let t = 1 + 2; %put [%eval(&s*&t - &t)] [%eval(&t&s)] [%eval(x&s = x5)];",
      "%put [%eval(1\t+\n2)] [%eval(3 -\n\n 1)] [%eval((1 + 2) * (3 + 4))] [%eval(1+(2))];",
      "%put [%eval(abc EQ abc and 1)] [%eval(10 > 9 or a < b)] [%eval(2 ** 10 / 3)];",
      "%put [%eval(1.5 + 1)] [%eval('a' = 'a')] [%eval(\"a b\" = \"a b\")] [%eval(1;)];",
      "%put [%sysevalf(1.5 + 2.25)] [%sysevalf(1 / 3, integer)] [%sysevalf( 10 > 9 , boolean )];",
      "%put [%eval(%str(1 + 2) * 3)] [%eval(%length(abc) + 1)] [%eval(1 + %eval(2 * 3))];",
      "%macro m(n); %if &n = 0 %then zero; %else %if &n + 1 > 2 %then big; %else small; %mend m;"
      "%put %m(0) %m(1) %m(5);",
      "%macro w(n); %let i = 0; %do %while(&i < &n and 1 + 1 = 2); %let i = %eval(&i + 1); %end; &i %mend w;"
      "%put %w(3);",
      "%macro d(n); %do k = 1 %to &n + 1 %by 1 + 0; [&k] %end; %mend d; %put %d(2);",
      "%put [%eval(" + long_sum + ")];",
      "%put [%eval(" + longer_sum + ")]; %put after;",
      // a word over 65535 bytes: reported and shortened as a token
      "%put [%eval(1 + (" + std::string(65536, 'y') + "))] [%eval(" + std::string(65535, 'z') + " = z)];",
      "%let v = 2 +; %put [%eval(1 + &v 3)] [%eval(&v)] [%eval(1 +)] [%eval()];",
      "%let a = 1; %let b = 2; %put [%eval(&a +&b)] [%eval(&a+ &b)] [%eval(&a.0 + &b.)];",
      "%put [%eval(1 + 2, 3)] [%sysevalf(1 + 2, 3)] [%sysevalf(1 + 2 , floor , x)];",
      "%put [%eval(1 + 2 %then 3)] [%eval(4 - 1 %)];",
      // the collected text as the messages show it
      "%put [%eval(1  +   abc * 2 )] [%eval( x y  z )] [%sysevalf(1, bad  type )] [%sysevalf(1 +  . , ceil)];",
      "%let w = a  b; %put [%eval(&w  =  a  b  +  c)] [%eval(q +  &w  )];",
  };
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program.substr(0, 200));
    Ran with = runWith(program, true);
    Ran without = runWith(program, false);
    EXPECT_EQ(with.output, without.output);
    EXPECT_EQ(with.log, without.log);
  }
}

}  // namespace
}  // namespace octest
