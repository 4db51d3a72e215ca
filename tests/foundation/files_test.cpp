// The fileref table and the record-file services on it, ypsnstr's formats, and the macro
// options block that follows the session options.
#include "host/services.h"  // the module-side stubs first (see stub_test.cpp)

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/macro_state.h"
#include "minihost/files/filerefs.h"
#include "minihost/macro/macro.h"
#include "tests/frame/session_fixture.h"

namespace {

using FilesTest = SessionTest;

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of the program.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(FilesTest, FilerefOpensWritesRecordsAndCloses) {
  // The table is emptied before and after, so assignments do not carry over from or into other
  // tests.
  mh::clearFilerefs();
  // The process id keeps runs at the same time from sharing the file.
  std::string path = "/tmp/qov_files_test_" + std::to_string(getpid()) + ".txt";
  // Assigned in lower case and opened below as "MEXECFL ", in upper case and blank-padded to 8:
  // the name must match either way.
  ASSERT_TRUE(mh::assignFilerefSetting("mexecfl=" + path));
  // Refused in turn: a name starting with a digit, a name of 11 characters, and a setting without
  // a path.
  EXPECT_FALSE(mh::assignFilerefSetting("9BAD=" + path));
  EXPECT_FALSE(mh::assignFilerefSetting("TOOLONGNAME=" + path));
  EXPECT_FALSE(mh::assignFilerefSetting("NOPATH="));
  qov::FileOpenParams p{};
  p.kind = 4242;
  p.output = 1;
  p.records = 1;
  void* file = nullptr;
  ASSERT_EQ(yxropen(&file, "MEXECFL ", nullptr, &p), 0);
  auto* f = static_cast<qov::ExternalFile*>(file);
  // The 7 bytes hold no newline; in record mode the file ends each record itself, as the text read
  // back shows.
  EXPECT_EQ(f->ops->write(f, "1 1 3 M", 7), 0);
  EXPECT_EQ(f->ops->write(f, "2 1 1 M", 7), 0);
  EXPECT_EQ(yxclose(file), 0);
  EXPECT_EQ(readFile(path), "1 1 3 M\n2 1 1 M\n");
  // Removing the assignment succeeds once. After that the open does not know the name and sets the
  // file pointer to null, and a second removal fails.
  EXPECT_EQ(yxrdasg("MEXECFL", 7), 0);
  EXPECT_EQ(yxropen(&file, "MEXECFL ", nullptr, &p), qov::kFilerefUnknown);
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(yxrdasg("MEXECFL", 7), 0);
  // An unwritable path fails the open, not the program.
  ASSERT_TRUE(mh::assignFileref("BAD", "/nonexistent-dir/x/y.txt"));
  EXPECT_EQ(yxropen(&file, "BAD     ", nullptr, &p), qov::kFileOpenFailed);
  std::remove(path.c_str());
  mh::clearFilerefs();
}

TEST_F(FilesTest, PsnstrFormatsNameRecords) {
  qov::NameRecord n{};
  std::memset(n.text, ' ', sizeof n.text);
  std::memcpy(n.text, "LOOPS", 5);
  n.length = 5;
  char buffer[64];
  // Here %u takes a pointer to a name record and prints its counted text without the padding: 6
  // characters for the numbers and blanks plus 5 for LOOPS make 11.
  EXPECT_EQ(ypsnstr(buffer, sizeof buffer, "%d %d %d %u", 2, 1, 7, &n), 11);
  EXPECT_STREQ(buffer, "2 1 7 LOOPS");
  // The text does not fit: 6 bytes hold 5 characters and the terminating null. The result is the
  // count stored, where snprintf would return the full length.
  EXPECT_EQ(ypsnstr(buffer, 6, "%s-%*s", "abc", 2, "xyz"), 5);
  EXPECT_STREQ(buffer, "abc-x");
}

TEST_F(FilesTest, OptionsBlockFollowsTheSessionOptions) {
  mh::Environment& env = session().root();
  qov::MacroState* ms = mh::createMacroState(env);
  ASSERT_NE(ms, nullptr);
  // The pointer is fetched once, before the options change, so the later checks show that the same
  // block is updated in place.
  auto* ob = static_cast<qov::OptionsBlock*>(env.anchors().options_block);
  EXPECT_EQ(ob->autocall_on, 1);  // MAUTOSOURCE is on by default
  EXPECT_EQ(ob->trace_notes, 0);
  EXPECT_STREQ(ob->autocall_libs, "");
  EXPECT_EQ(ms->exec_requested, 0);
  session().options().setNumber("TRACE_NOTES", 0, 1);
  session().options().setText("STORED_LIBREF", 0, "mylib");
  session().options().setNumber("", 4520, 1);
  session().options().setNumber("MAUTOSOURCE", 0, 0);
  EXPECT_EQ(ob->trace_notes, 1);
  EXPECT_STREQ(ob->stored_libref_text, "mylib");
  // This change shows in the macro state rather than in the options block.
  EXPECT_EQ(ms->exec_requested, 1);
  EXPECT_EQ(ob->autocall_on, 0);
}

}  // namespace
