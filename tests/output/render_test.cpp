// The render command's refusals: each ends with a message on stderr, exit 1, and no file in
// the output folder.
#include <gtest/gtest.h>

#include "tests/support/command.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "minihost/registry.h"

namespace {

using RenderRun = qovtest::CommandRun;

// Runs the minihost program as a child process and judges it from outside, by its exit status, its
// two output streams and the files it leaves. This helper adds the module directory to the
// arguments and names the error file after the process id, so test processes running side by side
// do not share it. A test that needs a template first compiles one into a store and then renders
// from that store. Each test works in a folder of its own, emptied before use and removed at the
// end.
RenderRun render(const std::string& args) {
  const std::string base = testing::TempDir() + std::to_string(getpid()) + "_render";
  return qovtest::runCommand(std::string(QOV_MINIHOST) + " render " + args + " --module-dir " + QOV_MODULE_DIR,
                             base + ".err");
}

TEST(RenderCommand, RefusalsWriteAMessageAndNoFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_render_dir");
  fs::remove_all(dir);
  // The store exists but stays empty, so the last case passes the checks of arguments and data and
  // fails only for want of the template.
  fs::create_directories(dir / "store");
  // Writes a data file and returns its path, so a case can create its input inside its own
  // argument text. Binary mode keeps the bytes exactly as given.
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream((dir / name).string(), std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string ok = file("ok.csv", "a,b\n1,2\n");
  const std::string store = (dir / "store").string(), out = (dir / "out").string();
  // The store has no template for any case, yet the cases with bad data expect the message about
  // the data. The data file must therefore be checked before the template is looked up.
  const struct {
    // The text with the NUL byte is built with its length, 4, because a plain literal would end at
    // that byte. The names A and a count as the same column, so case is ignored.
    std::string args;
    const char* message;
  } kCases[] = {
      {"scatter --data " + ok + " --out " + out, "--store DIR is required"},
      {"scatter --store " + store + " --data " + file("q.csv", "a\n\"x\n") + " --out " + out,
       "line 2, column 1: a quoted cell is not closed"},
      {"scatter --store " + store + " --data " + file("r.csv", "a,b\n1\n") + " --out " + out,
       "line 2, column 1: the row has 1 cells"},
      {"scatter --store " + store + " --data " + file("e.csv", "") + " --out " + out, "the file is empty"},
      {"scatter --store " + store + " --data " + file("d.csv", "A,a\n1,2\n") + " --out " + out,
       "the name a repeats the name of column 1"},
      {"scatter --store " + store + " --data " + file("n.csv", std::string("a\n\0\n", 4)) + " --out " + out,
       "line 2, column 1: the file holds a NUL byte"},
      {"scatter --store " + store + " --data " + file("l.csv", "a\n" + std::string(40000, 'x') + "\n") + " --out " + out,
       "line 2, column 1: a cell is longer than 32767 bytes"},
      {"scatter --store " + store + " --data " + (dir / "none.csv").string() + " --out " + out,
       "cannot read the data file"},
      {"scatter --store " + store + " --data " + ok + " --out " + out, "no template scatter"},
  };
  for (const auto& c : kCases) {
    RenderRun r = render(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A successful render prints the path of its file on stdout, so a refusal must leave stdout
    // empty.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(fs::path(out) / "scatter.xml"));
  }
  fs::remove_all(dir);
}

TEST(RenderCommand, CompiledTemplateWithUnknownKind) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_render_kind");
  // No folder is created after this, so the compile command has to make the store itself.
  fs::remove_all(dir);
  const std::string src = QOV_SOURCE_DIR;
  const std::string store = (dir / "store").string(), out = (dir / "out").string();
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + src + "/examples/scatter.tpl --store " + store +
                    " --module-dir " + QOV_MODULE_DIR + " 2>/dev/null";
  // Without the compiled template the render would stop at the missing template and never reach
  // the unknown destination kind.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RenderRun r = render("scatter --store " + store + " --data " + src + "/examples/class.csv --dest nosuch --out " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no destination kind nosuch"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(fs::path(out) / "scatter.xml"));
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Start and end tags pair up, one root: the document parses back.
bool wellFormed(const std::string& t) {
  // The names of the elements still open, innermost last.
  std::vector<std::string> open;
  int roots = 0;
  for (size_t at = t.find('<'); at != std::string::npos; at = t.find('<', at + 1)) {
    // The first > is taken as the end of the tag, which works because the document writes a >
    // inside text as &gt;.
    size_t end = t.find('>', at);
    if (end == std::string::npos) return false;
    std::string tag = t.substr(at + 1, end - at - 1);
    if (tag.empty() || tag[0] == '?') continue;
    if (tag[0] == '/') {
      // An end tag must name the innermost open element, so <a><b></a></b> is refused at </a>.
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    // Counted before the self-closed check, so that a self-closed element at the top level is a
    // root too.
    if (open.empty()) ++roots;
    if (tag.back() == '/') continue;
    // The name ends at the first space. Without attributes find gives npos and substr takes the
    // whole tag.
    open.push_back(tag.substr(0, tag.find(' ')));
  }
  // The count catches what the list cannot: <a/><b/> leaves nothing open but has two roots, and a
  // text without tags has none.
  return open.empty() && roots == 1;
}

TEST(RenderCommand, WritesTheGendocDocumentOfTheScatterExample) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_render_gendoc");
  fs::remove_all(dir);
  const std::string src = QOV_SOURCE_DIR;
  const std::string store = (dir / "store").string(), out = (dir / "out").string();
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + src + "/examples/scatter.tpl --store " + store +
                    " --module-dir " + QOV_MODULE_DIR + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  RenderRun r = render("scatter --store " + store + " --data " + src + "/examples/class.csv --dest gendoc --out " + out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (fs::path(out) / "scatter.xml").string() + "\n");
  std::ifstream f((fs::path(out) / "scatter.xml").string()), g(src + "/tests/golden/render_gendoc.xml");
  std::stringstream got, want;
  got << f.rdbuf();
  want << g.rdbuf();
  // The logical fonts are the machine's sans-serif family; the golden file names one.
  std::string golden = want.str();
  mh::Registry registry;
  // The family is taken from the first font value of a registry built in this process, which must
  // agree with the one the child process uses.
  const std::string family = registry.find("YRD\\FONTS")->values.at(0).text();
  // The search goes on behind the inserted family. If it started at the same place and the family
  // were DejaVu Sans itself, the loop would find its own insertion forever. The 11 in the
  // replacement is the length of DejaVu Sans.
  for (size_t at = golden.find("DejaVu Sans"); at != std::string::npos; at = golden.find("DejaVu Sans", at + family.size()))
    golden.replace(at, 11, family);
  // Checked apart from the comparison, so a golden file that is itself malformed cannot let a
  // malformed document pass.
  EXPECT_TRUE(wellFormed(got.str()));
  EXPECT_EQ(got.str(), golden);
  fs::remove_all(dir);
}

}  // namespace
