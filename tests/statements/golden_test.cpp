// `minihost compile T.tpl --store DIR --dump --symbols T.sym` for each statement template:
// the events of the restored tree equal T.events, and the messages T.log (none when absent).
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs the minihost program as a child process and compares its output with expected files on
// disk. The first test walks the template directory and checks the event dump on stdout and the
// messages on stderr; the second passes a malformed symbol file and checks the exit status and the
// message. Both read files through one helper, which yields an empty string when a file cannot be
// opened.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StatementGolden, EventsAndMessagesOfEachTemplate) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(QOV_SOURCE_DIR) / "tests/templates/statements";
  fs::path golden = fs::path(QOV_SOURCE_DIR) / "tests/golden/statements";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".tpl") continue;
    ++seen;
    std::string stem = e.path().stem().string();
    // The process id keeps parallel runs apart: template bar in process 41 gets 41_stmt_bar, with
    // its messages in 41_stmt_bar.err.
    std::string store = testing::TempDir() + std::to_string(getpid()) + "_stmt_" + stem;
    std::string err = store + ".err";
    fs::path sym = dir / (stem + ".sym");
    std::string cmd = std::string(QOV_MINIHOST) + " compile " + e.path().string() + " --store " + store + " --dump" +
                      (fs::exists(sym) ? " --symbols " + sym.string() : "") + " --module-dir " + QOV_MODULE_DIR +
                      " 2>" + err;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st)) << stem;
    EXPECT_EQ(WEXITSTATUS(st), 0) << stem << "\n" << readFile(err);
    // Two newlines and six letters make 8 characters, so at + 8 is where the event text starts.
    size_t at = out.find("\nevents\n");
    ASSERT_NE(at, std::string::npos) << stem << "\n" << out;
    EXPECT_EQ(out.substr(at + 8), readFile(golden / (stem + ".events"))) << stem;
    fs::path log = golden / (stem + ".log");
    EXPECT_EQ(readFile(err), fs::exists(log) ? readFile(log) : std::string()) << stem;
  }
  // Without this check an empty directory would pass with nothing compared.
  EXPECT_GT(seen, 0);
}

TEST(StatementGolden, ABadSymbolLineIsReportedWithItsNumber) {
  std::string base = testing::TempDir() + std::to_string(getpid()) + "_badsym";
  {
    // The unnamed stream is destroyed at the end of this statement, so both lines are written out
    // before the command runs.
    std::ofstream(base + ".sym") << "column a\nnumber b notanumber\n";
  }
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + QOV_SOURCE_DIR +
                    "/tests/templates/statements/bar.tpl --dump --symbols " + base + ".sym --store " + base +
                    " --module-dir " + QOV_MODULE_DIR + " 2>" + base + ".err >/dev/null";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(readFile(base + ".err").find("line 2"), std::string::npos) << readFile(base + ".err");
}

}  // namespace
