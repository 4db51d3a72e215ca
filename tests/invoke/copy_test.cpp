// %COPY and the SOURCE capture: the stored source of a macro compiled with STORE SOURCE is
// written to the log or a file; every refusal ends with 157/304 and leaves no fileref, file
// handle or closed catalog behind that a running macro needs.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "minihost/catalogs/catalogs.h"
#include "minihost/files/filerefs.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

// Compiles macros with STORE into a library folder and then checks what %COPY gives back from the
// stored member. SetUp() makes two libraries and names MYLIB as the default for stored macros, so
// a test reaches OTHER only by changing the option or by library=. Tests clear the log between
// compiling and copying, because logLines() and count() look at the whole log and would also pick
// up what came before. The temporary folder lives as long as the fixture object, so stored members
// outlast a call of fresh().
class CopyTest : public OpenCodeTest {
 protected:
  CopyTest() {
    char tmpl[] = "/tmp/qovcpXXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/lib");
    std::filesystem::create_directories(dir_ + "/other");
  }
  ~CopyTest() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty()) (void)std::system(cmd.c_str());
  }
  void SetUp() override {
    // Must come first, since the lines below use the session.
    OpenCodeTest::SetUp();
    ASSERT_TRUE(mh::assignLibrary("MYLIB", dir_ + "/lib"));
    ASSERT_TRUE(mh::assignLibrary("OTHER", dir_ + "/other"));
    session_->options().setNumber("STORED_SEARCH", 0, 1);
    session_->options().setText("STORED_LIBREF", 0, "mylib");
  }
  static int count(int number) {
    int n = 0;
    for (int m : messages()) n += m == number;
    return n;
  }
  static std::vector<std::string> logLines() {
    std::vector<std::string> out;
    // Only plain text lines are kept; numbered messages have another set, so copied source can be
    // compared exactly even when messages were logged too.
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      if (e.set == 0 && e.status == 0) out.push_back(e.text);
    return out;
  }
  static bool temporaryFileref() {
    for (int i = 1; i < 10; ++i) {
      char n[16];
      // Tries the names #LN00001 to #LN00009, each eight characters long.
      std::snprintf(n, sizeof n, "#LN%05d", i);
      if (mh::findFileref(n)) return true;
    }
    return false;
  }
  std::string dir_;
};

const char kStore[] =
    "%macro p / store source; plain\n"
    "  second %mend; after\n";

TEST_F(CopyTest, WritesTheStoredSourceToTheLogOrAFile) {
  run(kStore);
  ASSERT_TRUE(messages().empty());
  mh::sessionLog().clear();
  run("%copy p / source;");
  EXPECT_TRUE(messages().empty());
  // The stored source runs from %macro to the semicolon after %mend, so " after" is missing, while
  // the leading blanks of the second line are kept.
  EXPECT_EQ(logLines(), (std::vector<std::string>{"%macro p / store source; plain", "  second %mend;"}));
  std::string file = dir_ + "/p.txt";
  run("%copy p / source outfile='" + file + "';");
  EXPECT_TRUE(messages().empty());
  std::ifstream f(file);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(text, "%macro p / store source; plain\n  second %mend;\n");
  // The quoted path is served through a temporary fileref, which must be gone once the copy is
  // finished.
  EXPECT_FALSE(temporaryFileref());
  // A long line reaches the log whole.
  std::string long_line = "%macro w / store source; " + std::string(6000, 'x') + " %mend;";
  run(long_line);
  mh::sessionLog().clear();
  run("%copy w / source;");
  EXPECT_EQ(logLines(), std::vector<std::string>{long_line});
  // The stored catalog stays open for later calls with the default libref.
  EXPECT_NE(state()->stored_catalog, nullptr);
  // The line break counts as one blank, which with the two leading blanks of the second line makes
  // three between the words.
  EXPECT_EQ(run("%p"), "plain   second");
}

TEST_F(CopyTest, RefusalsEndWithTheStatementFailure) {
  run(kStore);
  // q is stored without SOURCE, so copying it fails for lack of source text and not because the
  // member is unknown.
  run("%macro q / store; q %mend;");
  struct Case {
    const char* program;
    int message;
  } cases[] = {
      {"%copy p;", 293},
      {"%copy p / source outfile=longname9;", 292},
      {"%copy p / source outfile;", 292},
      {"%copy p / source library other;", 291},
      {"%copy p / sourc;", 290},
      {"%copy q / source;", 298},
      {"%copy nothere / source;", 297},
      {"%copy p / source library=longname9;", 0},
      {"%copy 1p / source;", 306},
      {"%copy let / source;", 187},
  };
  for (const Case& c : cases) {
    mh::sessionLog().clear();
    run(c.program);
    // A 0 in the table means that no particular message is expected; such a case still has to give
    // message 304 and copy nothing.
    if (c.message) EXPECT_EQ(count(c.message), 1) << c.program;
    EXPECT_EQ(count(304), 1) << c.program;
    EXPECT_TRUE(logLines().empty()) << c.program;
  }
  EXPECT_FALSE(temporaryFileref());
}

TEST_F(CopyTest, AnotherLibraryIsClosedAfterwards) {
  // The default library is changed only to store o in OTHER and is then set back, so the copy has
  // to reach it through library= alone.
  session_->options().setText("STORED_LIBREF", 0, "other");
  run("%macro o / store source; in other %mend;");
  session_->options().setText("STORED_LIBREF", 0, "mylib");
  fresh();
  mh::sessionLog().clear();
  run("%copy o / source library=other;");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(logLines(), std::vector<std::string>{"%macro o / store source; in other %mend;"});
  // The catalog opened for library=other must not stay behind as the stored catalog, unlike the
  // default one in the first test.
  EXPECT_EQ(state()->stored_catalog, nullptr);
}

TEST_F(CopyTest, InADefinitionOneRecordThatRunsWithTheMacro) {
  run(kStore);
  run("%macro m / store; %copy nothere / source; %copy p / source; done %mend;");
  // No message yet, although nothere does not exist: inside a definition %COPY only becomes a
  // record, and the macro is looked up when m runs.
  EXPECT_TRUE(messages().empty());
  std::vector<mh::MemberRecords> ms;
  ASSERT_TRUE(mh::readMembers("MYLIB", "QOVMACR", "MACRO", &ms));
  int copies = 0;
  for (const mh::MemberRecords& m : ms)
    if (m.name == "M")
      for (const std::string& r : m.records) copies += r.size() >= 4 && r[0] == qov::MI_COPY;
  EXPECT_EQ(copies, 2);
  // A failing %COPY inside the running stored macro: the macro reads on and finishes.
  fresh();
  mh::sessionLog().clear();
  // The first %COPY fails with 297 and 304, yet the macro goes on: the second one still writes its
  // two lines and the final text is produced.
  EXPECT_EQ(run("%m"), " done");
  EXPECT_EQ(count(297), 1);
  EXPECT_EQ(count(304), 1);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"%macro p / store source; plain", "  second %mend;"}));
}

TEST_F(CopyTest, ADamagedStoredMemberGivesAMessageAndNoText) {
  // Round 0 cuts five bytes off the end of the file; round 1 keeps the length and raises the
  // 32-bit number at 0x58 by 3, so it no longer agrees with the records.
  for (int damage = 0; damage < 2; ++damage) {
    fresh();
    run("%macro p / store source; plain %mend;");
    std::string file = dir_ + "/lib/QOVMACR.qovcat/P.MACRO";
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const char head[] = {1, 0, 0, 0, 1, 0, 'P'};
    // Finds where the macro's data begins by its first bytes, so the offset used below does not
    // depend on what the file holds in front of it.
    size_t h = data.find(std::string(head, sizeof head));
    ASSERT_NE(h, std::string::npos);
    if (damage == 0) {
      data.resize(data.size() - 5);  // cut inside the last record
    } else {
      int32_t count = 0;
      std::memcpy(&count, data.data() + h + 0x58, 4);
      count += 3;
      std::memcpy(data.data() + h + 0x58, &count, 4);
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    mh::sessionLog().clear();
    fresh();
    // Cleared again after fresh(), so only the run with the damaged member can supply the ERROR
    // line.
    mh::sessionLog().clear();
    std::string out = run("%p");
    EXPECT_EQ(out.find("plain"), std::string::npos) << damage;
    bool error = false;
    // rfind with position 0 matches only at the very start, so the word inside a longer line does
    // not count.
    for (const mh::LogEntry& e : mh::sessionLog().entries()) error |= e.text.rfind("ERROR", 0) == 0;
    EXPECT_TRUE(error) << damage;
  }
}

}  // namespace
}  // namespace octest
