// Session options: "-o NAME=VALUE" settings by name and number, the two ways the option
// service hands a text over, and the debug-word list as zbugi reads it.
#include "host/services.h"  // the module-side stubs first (see stub_test.cpp)

#include <string>

#include "frame/support.h"
#include "tests/frame/session_fixture.h"

namespace {

using OptionsTest = SessionTest;

// Each row goes down two paths: parseSetting stores into an Options that is then read back, and
// settingError only gives a message, which must be empty exactly when the setting is accepted.
TEST_F(OptionsTest, SettingsByNameAndNumber) {
  struct Case {
    const char* setting;
    bool accepted;
    const char* name;
    // An option known by name alone carries number 0, and byNumber is not tried for it.
    int32_t number;
    bool is_text;
    // The stored text of an accepted text option, or the expected message of a refused setting.
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"DEBUG=graftpl=2", true, "DEBUG", 4163, true, "graftpl=2", 0},
      {"debug=5", true, "DEBUG", 4163, true, "5", 0},  // a character option stays text
      {"4163=expandr", true, "DEBUG", 4163, true, "expandr", 0},
      {"hostcmd=1", true, "HOSTCMD", 0, false, "", 1},
      {"MINOPERATOR=0", true, "MINOPERATOR", 0, false, "", 0},
      {"SYSPARM=", true, "SYSPARM", 0, true, "", 0},
      {"MINDELIMITER=#", true, "MINDELIMITER", 0, true, "#", 0},
      // refused: the message names the option
      {"=x", false, nullptr, 0, false, "the option name is missing", 0},
      {"noequals", false, nullptr, 0, false, "a setting is NAME=VALUE", 0},
      {"NOSUCH=1", false, nullptr, 0, false, "no session option is named NOSUCH", 0},
      {"9999=1", false, nullptr, 0, false, "no session option is named 9999", 0},
      {"HOSTCMD=maybe", false, nullptr, 0, false, "the option HOSTCMD takes a number, not \"maybe\"", 0},
      {"NOTES=", false, nullptr, 0, false, "the option NOTES takes a number, not \"\"", 0},
  };
  for (const Case& c : cases) {
    // A new object for each row, so that no value is left over from the row before.
    mh::Options o;
    EXPECT_EQ(o.parseSetting(c.setting), c.accepted) << c.setting;
    EXPECT_EQ(mh::settingError(c.setting), c.accepted ? "" : c.text) << c.setting;
    if (!c.accepted) {
      EXPECT_EQ(o.byName("NOSUCH"), nullptr);
      continue;
    }
    mh::Option* opt = o.byName(c.name);
    ASSERT_NE(opt, nullptr) << c.setting;
    EXPECT_EQ(opt->number, c.number) << c.setting;
    EXPECT_EQ(opt->is_text, c.is_text) << c.setting;
    if (c.is_text)
      EXPECT_EQ(opt->text, c.text) << c.setting;
    else
      EXPECT_EQ(opt->value, c.value) << c.setting;
    if (c.number) {
      // Pointers are compared: name and number must lead to the one stored option, not to two
      // copies.
      EXPECT_EQ(o.byNumber(c.number), opt);
    }
  }
}

TEST_F(OptionsTest, TextIntoTheCallersBufferOrAllocated) {
  session().options().setText("DEBUG", 4163, "graftpl expandr");
  // The array is one byte longer than the capacity passed. Of the 15 characters of the option 7
  // fit, and the eighth byte must be the NUL.
  char buffer[8] = "#######";
  char* text = buffer;
  // Goes in as the capacity and comes back as the number of characters delivered.
  int32_t length = 7;
  EXPECT_EQ(xyrcgef(nullptr, 4163, 0, &text, &length, nullptr, session().root().ctx()), 0);
  EXPECT_EQ(text, buffer);
  EXPECT_EQ(length, 7) << "cut to the capacity";
  EXPECT_EQ(std::string(buffer, 8), std::string("graftpl\0", 8));

  char* allocated = nullptr;
  int32_t type = -1;
  // With 256 the service allocates the text and the caller gives it back through xyrfree. The
  // length still holds 7 from the call above, yet 15 characters arrive, so it is no capacity here.
  EXPECT_EQ(xyrcgef(nullptr, 4163, 256, &allocated, &length, &type, nullptr), 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "graftpl expandr");
  EXPECT_EQ(length, 15);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(xyrfree(allocated), 0);

  EXPECT_EQ(xyrcgef(nullptr, 9999, 256, &allocated, &length, nullptr, nullptr), qov::kNotFound);
}

class DebugOptionTest : public SessionTest {
 protected:
  // Static because it runs as an argument of the base constructor, before this object's members
  // exist.
  static mh::SessionConfig withSettings() {
    mh::SessionConfig c = bareConfig();
    c.option_settings = {"DEBUG=expandr graftpl=2", "NOTES=0"};
    return c;
  }
  DebugOptionTest() : SessionTest(withSettings()) {}
};

TEST_F(DebugOptionTest, CommandLineDebugWordsReachZbugi) {
  // Only the first "=" of "DEBUG=expandr graftpl=2" splits name from value, so graftpl keeps its
  // level 2 and expandr, without a number, has 1. The "-" before the word asked for is skipped.
  EXPECT_EQ(zbugi("-graftpl"), 2);
  EXPECT_EQ(zbugi("expandr"), 1);
  EXPECT_EQ(zbugi("bootprep"), 0);
  ASSERT_NE(session().options().byName("NOTES"), nullptr);
  EXPECT_EQ(session().options().byName("NOTES")->value, 0);
  EXPECT_FALSE(session().options().byName("NOTES")->is_text);
}

}  // namespace
