// The table generator on small grammars: a conflict is refused with a report that names the
// nonterminal, the terminal and both productions; notation faults are refused; a sound
// grammar passes; the full grammar is generated well under two seconds.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// The status is the tool's exit code, or -1 when it could not be started or did not exit normally,
// so a crash is not mistaken for a refusal, which is 1.
struct ToolRun {
  int status;
  std::string output;
};

ToolRun runTool(const std::string& args) {
  // popen reads standard output only, so the error stream is joined to it for the reports to be
  // seen.
  std::string cmd = std::string(QOV_GRAMMAR_TOOL) + " " + args + " 2>&1";
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string writeGrammar(const std::string& name, const std::string& text) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool opens it.
  std::ofstream(path) << text;
  return path;
}

const std::string kTerminals = std::string(QOV_SOURCE_DIR) + "/xob/core/grammar/terminals.txt";

TEST(GrammarGenerator, RefusesAConflictNamingItsParts) {
  // Both alternatives of stmt begin with "LAYOUT", so one token of lookahead cannot choose between
  // them.
  std::string g = writeGrammar("conflict.grm",
                               "start ::= { stmt } \"$$$\" .\n"
                               "stmt ::= \"LAYOUT\" \"OVERLAY\" \";\"\n"
                               "       | \"LAYOUT\" \"GRIDDED\" \";\" .\n");
  ToolRun r = runTool("--terminals " + kTerminals + " --check " + g);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("LL(1) conflict in stmt on \"LAYOUT\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stmt ::= \"LAYOUT\" \"OVERLAY\" \";\""), std::string::npos);
  EXPECT_NE(r.output.find("stmt ::= \"LAYOUT\" \"GRIDDED\" \";\""), std::string::npos);
}

TEST(GrammarGenerator, RefusesNotationFaults) {
  // Each text holds one fault and the words its report must contain. In the fourth, s2 always
  // needs another s2 and so never ends. The last has eleven words and "$$$", twelve items where
  // eleven are allowed.
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"s ::= \"NOSUCHWORD\" \"$$$\" .", "is not a terminal"},
      {"s ::= t \"$$$\" .", "t is used but never defined"},
      {"s ::= \"$$$\" .\ns ::= \";\" .", "defined twice"},
      {"s ::= s2 \"$$$\" .\ns2 ::= \";\" s2 .", "derives no terminal string"},
      {"s ::= @4(1,2,3,4) \"$$$\" .", "at most three parameters"},
      {"s ::= \"$$$\"", "expected \".\""},
      {"s ::= \"X\" \"Y\" \"Z\" \"X\" \"Y\" \"Z\" \"X\" \"Y\" \"Z\" \"X\" \"Y\" \"$$$\" .",
       "more than 11 items"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string g = writeGrammar("fault" + std::to_string(i++) + ".grm", c.text);
    ToolRun r = runTool("--terminals " + kTerminals + " --check " + g);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.text << "\n" << r.output;
  }
}

TEST(GrammarGenerator, AcceptsASoundGrammarWithSharedActionEntries) {
  // The actions are @2, @3 and @13(4) twice. The repeated one shares its entry, which makes three.
  std::string g = writeGrammar("sound.grm",
                               "start ::= { @2 stmt @3 \";\" } \"$$$\" .\n"
                               "stmt ::= @13(4) \"OVERLAY\" | @13(4) \"GRIDDED\" [ ANY ] .\n");
  ToolRun r = runTool("--terminals " + kTerminals + " --check " + g);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("3 action entries"), std::string::npos) << r.output;
}

TEST(GrammarGenerator, GeneratesTheFullGrammarQuickly) {
  std::string dir = std::string(QOV_SOURCE_DIR) + "/xob/core/grammar/";
  std::string out = testing::TempDir() + std::to_string(getpid()) + "_";
  // A steady clock is not moved by changes of the system time. The span includes starting the
  // shell and the tool.
  auto t0 = std::chrono::steady_clock::now();
  // The outputs go to the temporary directory, so the source tree is not touched. The shell that
  // popen starts expands the "*.grm".
  ToolRun r = runTool("--terminals " + kTerminals + " --out-cpp " + out + "g.cpp --out-h " + out +
                  "g.h " + dir + "*.grm");
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_LT(s, 2.0);
}

}  // namespace
