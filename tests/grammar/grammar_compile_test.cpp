// `minihost compile --trace-actions` on a small template: the printed actions match the
// reviewed trace in tests/golden, the missing ";" is reported once, and the exit code says
// that the compile failed.
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GrammarCompileCommand, TraceMatchesTheGoldenTraceAndTheRepairIsReported) {
  std::string golden = std::string(QOV_SOURCE_DIR) + "/tests/golden/grammar_small";
  std::string err = testing::TempDir() + std::to_string(getpid()) + "_compile_err.txt";
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + golden +
                    ".tpl --trace-actions --module-dir " + QOV_MODULE_DIR + " 2>" + err;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(out, readFile(golden + ".trace"));
  EXPECT_EQ(readFile(err),
            "Line 5, column 7: ERROR: Syntax error: \";\" inserted before \"scatterplot\".\n");
}

}  // namespace
