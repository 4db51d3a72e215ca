// The loader and the main job: `minihost info` of each module prints its records and
// version words; names and images that are not modules are refused with a message.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "minihost/loader.h"
#include "tests/frame/session_fixture.h"

namespace {

struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally (a crash)
  std::string output;
};

// Runs the program through the shell, so quotes in args are the shell's to interpret: 'gr ft'
// arrives as one argument and '' as an empty one. Standard error is merged into the output, since
// the messages are looked for there.
ProgramRun runMinihost(const std::string& args) {
  ProgramRun r;
  std::string cmd = std::string(QOV_MINIHOST) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  // If the command cannot be started, exit_code stays -1, which matches none of the codes the
  // tests expect.
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  // Closing waits for the child and gives a wait status, not an exit code. The code is taken from
  // it just for a normal exit; otherwise -1 stays.
  int status = pclose(p);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

TEST(MinihostInfo, PrintsRecordsAndVersionWordsOfEachModule) {
  struct Case {
    const char* module;
    const char* program;
    const char* base_word;
    const char* component;
  };
  // The program name is printed in its 8-byte, blank-padded form, so "graftpl" shows a trailing
  // blank and "bootprep" fills the field.
  const Case cases[] = {
      {"graftpl", "\"graftpl \"", "\"base\"", "\"yrd\""},
      {"expandr", "\"expandr \"", "\"cbase\"", "\"sup\""},
      {"bootprep", "\"bootprep\"", "\"cbase\"", "\"sup\""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runMinihost(std::string("info ") + c.module);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The newline belongs to each expected text: "word 24: 0" must end there and would not match a
    // longer number.
    const std::string expected[] = {
        "signature:  QOV_Image_Information=\n",
        "magic:      0xb0bdebed\n",
        std::string("program:    ") + c.program + "\n",
        std::string("entry:      ") + c.module + "\n",
        "kqvercn1:   returns 0\n",
        std::string("  word  4: ") + c.base_word + "\n",
        std::string("  word  6: ") + c.component + "\n",
        "  word  9: \"version\"\n",
        "  word 10: \"::\"\n",
        "  word 24: 0\n",
        "  word 25: 0\n",
    };
    // The lines are looked for one by one, so their order in the output is not checked.
    for (const std::string& line : expected)
      EXPECT_NE(r.output.find(line), std::string::npos) << c.module << ": no " << line << r.output;
  }
}

TEST(MinihostInfo, RefusesWhatIsNotAModuleWithAMessage) {
  // The last three cases use this directory of test images. Their names are well formed, so it is
  // the content of the image that gets them refused.
  const std::string dir = std::string("info --module-dir ") + QOV_TEST_MODULE_DIR + " ";
  struct Case {
    std::string args;
    const char* message;
  };
  const Case cases[] = {
      {"info ''", "A module name is required."},
      {"info ../x", "must not contain a path separator or \"..\""},
      {"info sub/graftpl", "must not contain a path separator"},
      {"info graftplextra", "is longer than 8 characters"},
      {"info 'gr ft'", "contains a character that is not allowed"},
      {"info nosuch", "The module nosuch could not be loaded"},
      {dir + "notamod", "is not a module image"},
      {dir + "badmagic", "is not a module image"},
      {dir + "wrongnm", "does not hold the program wrongnm"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runMinihost(c.args);
    // Exit code 1 tells an orderly refusal from a crash, which would leave -1.
    EXPECT_EQ(r.exit_code, 1) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
}

class LoaderTest : public SessionTest {};

TEST_F(LoaderTest, LoadModuleBindsTheSessionAndRefusesBadNames) {
  std::string error;
  // The mixed-case name must be folded: the module's name and entry below are in lower case.
  mh::LoadedModule* m = mh::loadModule("BootPrep", &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->name, "bootprep");
  EXPECT_EQ(m->entry_name, "bootprep");
  EXPECT_EQ(m->entry, mh::moduleSymbol(*m, "bootprep"));
  // The symbol's address is that of the exported variable, so it is read through once more to get
  // the control block stored there.
  auto anchor = static_cast<void**>(mh::moduleSymbol(*m, "v_global_gcb_anchor"));
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(*anchor, session().gcb()) << "mcn_main stored the session's control block";
  auto kq = static_cast<void**>(mh::moduleSymbol(*m, "Exported_KQHandle"));
  ASSERT_NE(kq, nullptr);
  EXPECT_EQ(*kq, session().gcb()->kernel);

  // Covers empty names, path parts, a disallowed character, nine characters where eight are the
  // limit, and a well-formed name with no module behind it.
  const char* bad[] = {"", "..", "../x", "a\\b", "abcdefghi", "nosuch", "gr-ft"};
  for (const char* name : bad) {
    // Emptied for each name, so a message left from the one before cannot satisfy the check.
    error.clear();
    EXPECT_EQ(mh::loadModule(name, &error), nullptr) << name;
    // Searching backwards from position 0 can match just at the start, so this tests for the
    // prefix.
    EXPECT_EQ(error.rfind("ERROR: ", 0), 0u) << name << ": " << error;
  }
  error.clear();
  EXPECT_EQ(mh::loadModule("notamod", &error, QOV_TEST_MODULE_DIR), nullptr);
  EXPECT_NE(error.find("is not a module image"), std::string::npos) << error;
}

}  // namespace

namespace {

// A program file named per process, removed at the end of the test.
struct ProgramFile {
  // Writes the program text on construction; the destructor removes the file, also when a failed
  // ASSERT leaves the test early.
  explicit ProgramFile(const std::string& name, const std::string& text)
      : path(::testing::TempDir() + std::to_string(getpid()) + "_" + name) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ~ProgramFile() { std::remove(path.c_str()); }
  std::string path;
};

// "-o" takes the known session options only: anything else ends the run before it starts,
// with exit status 2 and a message naming the setting; a known one reaches the evaluator.
TEST(MinihostRun, SessionOptionsOutsideTheKnownListAreRefused) {
  ProgramFile in("options.mac", "%put IN=%eval(b in a b c);\n");
  struct Case {
    const char* setting;
    int exit_code;
    const char* output;
  };
  // The settings refused before the run give 2. MINDELIMITER=# is a known option, so the run
  // starts and gives 1 for the error in the program itself.
  const Case cases[] = {
      {"NOSUCH=1", 2, "minihost: -o NOSUCH=1: no session option is named NOSUCH"},
      {"HOSTCMD=maybe", 2, "minihost: -o HOSTCMD=maybe: the option HOSTCMD takes a number, not \"maybe\""},
      {"=1", 2, "minihost: -o =1: the option name is missing"},
      {"MINOPERATOR=1", 0, "IN=1"},
      {"MINDELIMITER=#", 1, "has a character operand"},  // without MINOPERATOR, IN is no operator
  };
  for (const Case& c : cases) {
    ProgramRun r = runMinihost(std::string("run -o ") + c.setting + " " + in.path);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.setting << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.setting << ": " << r.output;
  }
  // MINOPERATOR=1 alone gave IN=1 for the same program, so the 0 here comes from the delimiter:
  // with "#" the list is not split at its blanks.
  ProgramRun r = runMinihost("run -o MINOPERATOR=1 -o MINDELIMITER=# " + in.path);
  EXPECT_NE(r.output.find("IN=0"), std::string::npos) << "b is not in the one item \"a b c\": " << r.output;
}

}  // namespace
