// Autocall: an undefined macro is compiled from `name.qov` of a library folder, then run.
// The member is read as program input line by line, the call is retried only when the
// member defined the macro, and nothing is left open.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/catalog.h"
#include "host/macro_records.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/files/filerefs.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

// Runs programs whose macros are defined only in member files, which each test writes into its own
// temporary folder. libs() has to name the library before the program runs, because the lookup
// happens when an unknown macro is called. runChecked() then runs the program and checks that the
// interpreter is no longer reading or waiting for a member. Results are judged by the output text
// and by how often a message number occurs, and TearDown() adds the check that no autocall handle
// is left open.
class AutocallTest : public OpenCodeTest {
 protected:
  AutocallTest() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal. If it fails, dir_ stays empty and the destructor removes nothing.
    char tmpl[] = "/tmp/qovacXXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    mkdir("lib");
    mkdir("lib2");
  }
  ~AutocallTest() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (!dir_.empty()) (void)std::system(cmd.c_str());
  }
  void TearDown() override {
    // The base class is torn down first, so the handle count below is taken after its cleanup.
    // Filerefs are cleared last so that names assigned by one test are not there in the next.
    OpenCodeTest::TearDown();
    EXPECT_EQ(mh::autocallHandlesOpen(), 0);
    mh::clearFilerefs();
  }
  void mkdir(const std::string& d) { std::filesystem::create_directories(dir_ + "/" + d); }
  void member(const std::string& file, const std::string& text) { std::ofstream(dir_ + "/" + file) << text; }
  void libs(const std::string& text) { session_->options().setText("AUTOCALL_LIBS", 0, text); }
  std::string path(const std::string& d) const { return dir_ + "/" + d; }
  static int count(int number) {
    int n = 0;
    for (int m : messages()) n += m == number;
    return n;
  }
  // Runs and checks that no member or stream stays open and no member is pending.
  std::string runChecked(const std::string& program) {
    std::string out = run(program);
    EXPECT_EQ(state()->autocall_pending, nullptr);
    EXPECT_EQ(state()->autocall_reading, 0);
    return out;
  }
  std::string dir_;
};

TEST_F(AutocallTest, CompilesTheMemberOnceAndRunsEveryCall) {
  member("lib/greet.qov", "%macro greet(w); hello &w %mend;\n");
  libs("\"" + path("lib") + "\"");
  // Compared as a difference, so members opened before this point do not matter.
  int before = mh::autocallMembersOpened();
  std::string out = runChecked("%greet(you) %greet(all)\n%let v = %greet(x);\n");
  EXPECT_NE(out.find("hello you"), std::string::npos) << out;
  EXPECT_NE(out.find("hello all"), std::string::npos) << out;
  // Three calls but one opening: the first call compiles the member, and the other two use the
  // macro it defined.
  EXPECT_EQ(mh::autocallMembersOpened() - before, 1);
  EXPECT_EQ(value("V"), "hello x");
  EXPECT_TRUE(messages().empty());
}

TEST_F(AutocallTest, NotesAndTheDescriptionNameTheMember) {
  member("lib/greet.qov", "%macro greet(w) / des='Greets'; hello &w %mend;\n");
  session_->options().setNumber("TRACE_NOTES", 0, 1);
  session_->options().setNumber("AUTOCALL_NOTES", 0, 1);
  session_->options().setNumber("AUTOCALL_SOURCE_DES", 0, 1);
  libs("\"" + path("lib") + "\"");
  std::string out = runChecked("%greet(you)");
  EXPECT_NE(out.find("hello you"), std::string::npos) << out;
  EXPECT_EQ(count(325), 1);
  EXPECT_EQ(count(364), 1);
  EXPECT_EQ(count(327), 1);
  std::vector<mh::MemberRecords> ms;
  ASSERT_TRUE(mh::readMembers("WORK", "QOVMACR", "MACRO", &ms));
  ASSERT_EQ(ms.size(), 1u);
  // The description is the member's path, a semicolon and then the text of des=.
  EXPECT_EQ(ms[0].description, path("lib") + "/greet.qov;Greets");
  // The header holds the source text after its fixed part.
  ASSERT_FALSE(ms[0].records.empty());
  std::string source = path("lib") + "/greet.qov";
  // The path adds exactly its own length to the header record, with no terminator and no padding.
  EXPECT_EQ(ms[0].records[0].size(), size_t(qov::kHeaderLength) + source.size());
  EXPECT_EQ(ms[0].records[0].substr(qov::kHeaderSourceAt, source.size()), source);
}

TEST_F(AutocallTest, ListOfTwoFilerefsAndAQuotedPathIsThreeLibraries) {
  member("lib2/lab.qov",
         "%macro lab(n);\n%if &n > 0 %then %goto yes;\nno\n%goto out;\n%yes: yes &n\n%out:\n%mend;\n");
  member("lib/outer.qov", "%macro outer; [%inner] %mend;\n");
  member("lib2/inner.qov", "%macro inner; in %mend;\n");
  ASSERT_TRUE(mh::assignFileref("first", path("lib")));
  ASSERT_TRUE(mh::assignFileref("last", path("lib2")));
  libs("(first '" + path("lib") + "' last)");
  // %lab(1) jumps to the label yes, while %lab(0) falls through to "no" and jumps past it, so
  // jumps are tried in a macro read from a member. %outer calls %inner, which sits in the other
  // library, so a second member is fetched while a macro from the first is running.
  std::string out = runChecked("%lab(1) %lab(0) %outer");
  EXPECT_NE(out.find("yes 1"), std::string::npos) << out;
  EXPECT_NE(out.find("no"), std::string::npos) << out;
  EXPECT_NE(out.find("in]"), std::string::npos) << out;
  EXPECT_TRUE(messages().empty());
  auto* head = static_cast<void**>(state()->autocall_libraries);
  ASSERT_NE(head, nullptr);
  std::vector<std::string> refs;
  // The nodes form a ring: the first pointer of each leads to the next, and the walk ends on
  // coming back to the head. The fileref is eight bytes at offset 32 and is read by length, not up
  // to a terminator.
  for (void** n = head;;) {
    refs.emplace_back(reinterpret_cast<const char*>(n) + 32, 8);
    n = static_cast<void**>(n[0]);
    if (n == head) break;
  }
  ASSERT_EQ(refs.size(), 3u);
  // Filerefs are held in upper case and padded with blanks to eight characters, so "first" becomes
  // "FIRST   ".
  EXPECT_EQ(refs[0], "FIRST   ");
  EXPECT_EQ(refs[1][0], '#');  // the quoted path's temporary fileref
  EXPECT_EQ(refs[2], "LAST    ");
}

TEST_F(AutocallTest, AMemberThatDoesNotDefineItsMacroFailsOnce) {
  member("lib/nodef.qov", "%put from nodef;\n");
  // This member calls %first before defining it. That inner call must fail with message 21 rather
  // than open the same member again, and the outer call still finds the definition that follows.
  member("lib/first.qov", "%first\n%macro first; F %mend;\n");
  // The outcome must be the same with AUTOCALL_RETRY off and on, so an unsuccessful member gives
  // one message and not two.
  for (const char* retry : {"0", "1"}) {
    fresh();
    session_->options().setNumber("AUTOCALL_RETRY", 0, std::atof(retry));
    libs("\"" + path("lib") + "\"");
    std::string out = runChecked("%nodef;");
    EXPECT_EQ(count(21), 1) << retry;
    EXPECT_NE(out.find("%nodef;"), std::string::npos) << out;
    fresh();
    session_->options().setNumber("AUTOCALL_RETRY", 0, std::atof(retry));
    libs("\"" + path("lib") + "\"");
    out = runChecked("%first");
    EXPECT_EQ(count(21), 1) << retry;  // the call inside the member, while it is read
    EXPECT_NE(out.find("F"), std::string::npos) << out;
  }
}

TEST_F(AutocallTest, AMemberEndingInsideADefinitionLeavesNothingBehind) {
  member("lib/unc.qov", "%macro unc; x\n");
  member("lib/greet.qov", "%macro greet(w); hello &w %mend;\n");
  libs("\"" + path("lib") + "\"");
  // The member has no %mend. Its open definition must be dropped at the end of the member,
  // otherwise the program's own %macro g would be swallowed as part of the body of unc.
  std::string out = runChecked("%unc\n%macro g; G %mend;\n%g %greet(q)");
  EXPECT_EQ(count(21), 1);
  EXPECT_NE(out.find("G"), std::string::npos) << out;
  EXPECT_NE(out.find("hello q"), std::string::npos) << out;
  EXPECT_EQ(count(162), 0);
}

TEST_F(AutocallTest, AMissingLibrarySwitchesAutocallOff) {
  libs("\"" + path("none") + "\"");
  runChecked("%m1 %m2");
  // Messages 30 and 180 come once although two macros are called: the first call meets the missing
  // folder and MAUTOSOURCE goes to 0, so the second does not try the library again. Message 21
  // still comes for each call.
  EXPECT_EQ(count(30), 1);
  EXPECT_EQ(count(180), 1);
  EXPECT_EQ(count(21), 2);
  EXPECT_EQ(session_->options().byName("MAUTOSOURCE")->value, 0);
  fresh();
  libs("");  // no libraries: silently nothing
  runChecked("%m1");
  EXPECT_EQ(count(30) + count(180), 0);
}

TEST_F(AutocallTest, LinesOfTheLimitPassWholeLongerOnesAreCut) {
  // The two lengths lie on either side of the limit: 8193 characters pass without a message, and
  // 8194 lose one character and give message 169/103 once.
  for (size_t n : {size_t{8193}, size_t{8194}}) {
    fresh();
    member("lib/long.qov", "%macro long;\n" + std::string(n, 'x') + "\n%mend;\n");
    libs("\"" + path("lib") + "\"");
    std::string out = runChecked("%long");
    int cut = 0;
    // The log is read directly because count() compares the number alone, and here the message set
    // matters as well.
    for (const mh::LogEntry& e : mh::sessionLog().entries()) cut += e.set == 169 && e.number == 103;
    EXPECT_EQ(cut, n == 8194 ? 1 : 0);
    EXPECT_NE(out.find(std::string(8193, 'x')), std::string::npos);
    EXPECT_EQ(out.find(std::string(8194, 'x')), std::string::npos);
  }
}

TEST_F(AutocallTest, MemberNamesStayInsideTheFolder) {
  // This file lies beside the lib folder, so a name such as "../x" would reach a real file if it
  // were simply joined to the path.
  member("x.qov", "%macro x; outside %mend;\n");
  ASSERT_TRUE(mh::assignFileref("lib", path("lib")));
  // The services are fetched from the session's slots and called directly, which lets the test
  // pass names that are not macro names.
  auto dopen = reinterpret_cast<hs_type_yxrdopn*>(session_->slots().get(hs_vec_yxrdopn, hs_slot_yxrdopn));
  auto mopen = reinterpret_cast<hs_type_yxmopen*>(session_->slots().get(hs_vec_yxmopen, hs_slot_yxmopen));
  auto dclose = reinterpret_cast<hs_type_yxdclos*>(session_->slots().get(hs_vec_yxdclos, hs_slot_yxdclos));
  void* directory = nullptr;
  ASSERT_EQ(dopen(&directory, "LIB     ", nullptr), 0);
  void* m = nullptr;
  for (const char* name : {"../x", "..", "x/../x", "x.qov"})
    EXPECT_EQ(mopen(&m, directory, name, static_cast<int32_t>(std::strlen(name)), "QOV     ", nullptr),
              qov::kMemberNotFound)
        << name;
  // A refused open must leave the handle untouched.
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(dclose(directory), 0);
}

}  // namespace
}  // namespace octest
