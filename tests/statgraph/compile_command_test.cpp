// `minihost compile` as a user runs it: where templates begin in a file, and the command's
// messages and exit status for templates that no action fills yet.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "minihost/parser/parser.h"

namespace {

using qovtest::CommandRun;

// Writes the source to a temporary .tpl file, runs the built command on it and hands back its exit
// status and output. The file name depends only on the process id, so a later call in the same
// process overwrites the earlier source. The extra text is pasted unquoted into the command line,
// so it may hold several options or none.
CommandRun compile(const std::string& source, const std::string& extra) {
  std::string base = testing::TempDir() + std::to_string(getpid()) + "_cc";
  std::ofstream(base + ".tpl") << source;
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + base + ".tpl " + extra + " --module-dir " +
                    QOV_MODULE_DIR;
  return qovtest::runCommand(cmd, base + ".err");
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last hit, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CompileCommand, TemplateStarts) {
  struct Case {
    const char* source;
    // Byte offsets of the DEFINE keyword. In the second case the first template takes bytes 0 to
    // 23 and the newline byte 24, so the next starts at 25.
    std::vector<size_t> starts;
  } cases[] = {
      {"define statgraph a; end;", {0}},
      {"define statgraph a; end;\nDEFINE  StatGraph b; end;", {0, 25}},
      {"/* define statgraph c; */ define statgraph a;", {26}},
      {"x = \"define statgraph c;\"; define statgraph a;", {27}},
      {"* define statgraph c; define statgraph a;", {22}},
      {"notdefine statgraph a; define statgraphs b;", {}},
      {"proc template; define statgraph a;", {15}},
  };
  for (const Case& c : cases) EXPECT_EQ(mh::templateStarts(c.source), c.starts) << c.source;
}

TEST(CompileCommand, TemplatesWithoutGraphBlockAreNotStored) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_store/sub";
  std::filesystem::remove_all(store);
  // The commented-out third template must not be compiled; if it were, the count of two below
  // would fail.
  const std::string two =
      "define statgraph first;\n  dynamic a b;\nend;\n/* define statgraph third; */\n"
      "define statgraph second;\nend;\n";
  CommandRun r = compile(two, "--store " + store);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(count(r.err, "has no graph block"), 2) << r.err;
  EXPECT_EQ(count(r.err, "The template first could not be stored"), 1) << r.err;
  EXPECT_EQ(count(r.err, "The template second could not be stored"), 1) << r.err;
  // The store directory is created even though no template was stored in it.
  EXPECT_TRUE(std::filesystem::is_directory(store));
  // With --trace-actions the actions and one summary line per template are printed.
  r = compile(two, "--trace-actions");
  // The leading newline requires the summary to start a line and to follow earlier output.
  EXPECT_EQ(count(r.out, "\ntemplate first: "), 1) << r.out;
  EXPECT_EQ(count(r.out, "\ntemplate second: "), 1);
  // No DEFINE STATGRAPH at all.
  r = compile("proc print; run;\n", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not begin with DEFINE STATGRAPH"), std::string::npos) << r.err;
}

}  // namespace
