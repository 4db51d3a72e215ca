// Automatic macro variables: every name read with known stand-in values, and the stores
// and refusals.
#include <cstring>

#include "tests/symbols/symbols_fixture.h"

namespace symtest {
namespace {

using Gs = int32_t(qov::TaskCtx*, const char*, char**, int32_t*, int32_t*, int32_t*);

// Plants a distinct known value in each source that the automatic names read from, so a name wired
// to the wrong field shows up as a wrong text in kReads.
class AutomaticTest : public SymbolsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because session_, state() and task are all used below.
    SymbolsTest::SetUp();
    mh::hostFacts().host_name = "box.example";
    mh::hostFacts().proc_name = "PROCNAME";
    mh::Options& o = session_->options();
    o.setText("CPUCOUNT", 0, "4");
    o.setText("DEVICE", 0, "PNG");
    o.setText("SYSPARM", 0, "hello");
    // These two options are set by number, with no name. Together they give the data set that
    // SYSLAST reads as WORK.A and SYSDSN as two padded parts.
    o.setText("", 4449, "A");
    o.setText("", 4440, "WORK");
    qov::MacroState* ms = state();
    ms->invocation_count = 3;
    ms->rc_value = 8;
    ms->librc_value = -1;
    ms->filrc_value = 2;
    ms->lckrc_value = 5;
    ms->dmg_value = 6;
    // The fraction shows that VXDSID keeps a value that is not whole: it must read as 1.5, not 1.
    ms->dsid_value = 1.5;
    // Also behind SYSDATE, which is expected in the two-digit year form 18DEC26.
    ms->date9_text = "18DEC2026";
    ms->day_text = "Friday";
    ms->time_text = "19:04";
    ms->env_text = "BACK";
    ms->encoding_text = "latin1";
    ms->nobs_value = 120;
    ms->logapplname_text = "APP";
    // Counted texts carry their length first, so the number must match the characters: 5 for
    // "oops!", 4 for "warn", 9 for "Linux 6.x".
    ms->error_text = {5, "oops!"};
    ms->warning_text = {4, "warn"};
    ms->hostinfo_text = {0, {9, "Linux 6.x"}};
    auto* step = static_cast<qov::StepStatus*>(task.env->anchors->step_status);
    step->condition_code = 7;
    step->error_value = 11;
    step->info_value = 12;
    // Static because the anchors keep a pointer to it, which is still read after SetUp has
    // returned.
    static qov::CountedText mode{5, "BATCH"};
    task.env->anchors->process_mode = &mode;
  }
};

// One automatic name and the text that a read of it must give.
struct Read {
  const char* name;
  const char* value;  // as text through yjsymgc
};

// The expected texts follow SetUp where it plants a value; the other rows rest on what the base
// fixture and the session supply. A value changed in SetUp has to be changed here too.
constexpr Read kReads[] = {
    {"SYSERR", "11"}, {"SYSINFO", "12"}, {"SYSINDEX", "3"}, {"SYSRC", "8"}, {"SYSLIBRC", "-1"},
    {"SYSFILRC", "2"}, {"SYSLCKRC", "5"}, {"SYSDMG", "6"}, {"SYSCC", "7"},
    {"SYSCHARWIDTH", "1"}, {"SYSMAXLONG", "9007199254740992"}, {"SYSNCPU", "4"},
    {"VXDSID", "1.5"}, {"SYSDATASTEPPHASE", "INITIALIZATION"}, {"SYSDEVIC", "PNG"},
    {"SYSHOSTINFOLONG", "Linux 6.x"}, {"SYSHOSTNAME", "box.example"},
    {"SYSTCPIPHOSTNAME", "box.example"}, {"SYSPARM", "hello"}, {"SYSYRDESCAPECHAR", "^"},
    {"SYSYRDGRAPHICS", "1"}, {"SYSYRDPATH", "/opt/qov/yrd"},
    {"SYSDSN", "WORK    A                               "},
    {"SYSLAST", "WORK.A                               "}, {"SYSENDIAN", "LITTLE"},
    {"SYSJOBID", "4242"}, {"SYSSCP", "LIN X64"}, {"SYSSCPL", "Linux"}, {"SYSSIZEOFLONG", "8"},
    {"SYSSIZEOFPTR", "8"}, {"SYSADDRBITS", "64"}, {"SYSSIZEOFUNICODE", "4"},
    {"SYSUSERID", "tester"}, {"SYSVLONG", "6.1.0"}, {"SYSVLONG4", "6.1.0.0"},
    {"SYSDATE9", "18DEC2026"}, {"SYSDATE", "18DEC26"}, {"SYSDAY", "Friday"}, {"SYSENV", "BACK"},
    {"SYSMENV", "S"}, {"SYSTIME", "19:04"}, {"SYSVER", "6.1"}, {"SYSPROCESSNAME", "minihost"},
    {"SYSPROCESSID", "112233445566778899AABBCCDDEEFF01"}, {"SYSPROCESSMODE", "BATCH"},
    {"SYSSTARTID", "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"}, {"SYSENCODING", "latin1"},
    {"SYSSTARTNAME", "starter"}, {"SYSPROCNAME", "PROCNAME"}, {"SYSMACRONAME", ""},
    {"SYSERRORTEXT", "oops!"}, {"SYSWARNINGTEXT", "warn"}, {"SYSLOGAPPLNAME", "APP"},
    {"SYSNOBS", "120"}, {"SYSTIMEZONE", "UTC"}, {"SYSTIMEZONEIDENT", "UTC"},
    {"SYSTIMEZONEOFFSET", "0"}, {"SYSBUFFR", ""}, {"SYSCMD", ""}, {"SYSMSG", ""},
    {"WBQBDV", " "},
};

// Reads in open code, with no local scope pushed, so each name in the table must answer with code
// 1.
TEST_F(AutomaticTest, EveryNameAnswersFromItsSource) {
  for (const Read& r : kReads) {
    SCOPED_TRACE(r.name);
    int32_t rc = 0;
    EXPECT_EQ(get(r.name, &rc), r.value);
    EXPECT_EQ(rc, 1);
  }
  // Reading must not log anything; on failure the log text is printed to show which message came.
  EXPECT_TRUE(mh::sessionLog().entries().empty()) << mh::sessionLog().text();
  // The numeric ones answer 8-byte numbers.
  char* value = nullptr;
  int32_t length = 0, aux = 0, type = 0;
  // Slot 40 hands back the value with its type and length. The buffer comes from the environment's
  // pool, so the caller has to release it.
  ASSERT_EQ(slot<Gs>(40)(&task, "SYSRC", &value, &length, &aux, &type), 1);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(length, 8);
  mh::Pool::of(task.env->pool)->release(value);
  // Not answered: unset VX texts and SYSPBUFF in open code fall through to the tables.
  for (const char* name : {"VXSTR1", "VXLIB", "SYSPBUFF", "SYSNOSUCH"}) {
    int32_t rc = 0;
    get(name, &rc);
    // The same code as for a name that does not exist anywhere.
    EXPECT_EQ(rc, -1) << name;
  }
}

// The rows run in order on one session, so a later row sees what an earlier one stored. A text
// that is no number gives -6 and leaves 0, not the old value: SYSRC starts at 8 and reads 0 after
// "abc". A refused store gives -4 and leaves the value alone, as with SYSDATE.
TEST_F(AutomaticTest, StoresAndRefusals) {
  struct Store {
    const char* name;
    const char* value;
    int32_t result;
    const char* reads;  // afterwards; null: not read
    int message;
  } stores[] = {
      {"SYSRC", "abc", -6, "0", 349},
      {"SYSRC", "12", 1, "12", 0},
      {"SYSCC", "x", -6, "0", 350},
      {"SYSCC", "3", 1, "3", 0},
      {"SYSDATE", "today", -4, "18DEC26", 36},
      {"SYSMSG", "a message", 1, "a message", 0},
      {"SYSPBUFF", "(1,2)", 1, nullptr, 89},
      {"VXSTR1", "one", 1, "one", 0},
      {"WBQBDV", "Yes", 1, "Y", 0},
      {"SYSPARM", "new parm", 1, "new parm", 0},
      {"SYSNOBS", "55", 1, "120", 0},  // not kept: an ordinary variable of that name
      {"SYSUSERNAME", "plain", 1, "plain", 0},
  };
  for (const Store& s : stores) {
    SCOPED_TRACE(std::string(s.name) + "=" + s.value);
    // Cleared for each row, so that the count below covers this store alone.
    mh::sessionLog().clear();
    EXPECT_EQ(put(s.name, s.value), s.result);
    if (s.reads) {
      EXPECT_EQ(get(s.name), s.reads);
    }
    // A row with message 0 makes no check on the log.
    if (s.message) {
      EXPECT_EQ(count(s.message), 1);
    }
  }
  // The last SYSCC store that was accepted was "3", and it must have reached the copy in the step
  // status as well.
  EXPECT_EQ(static_cast<qov::StepStatus*>(task.env->anchors->step_status)->condition_copy, 3);
  // A store into SYSPARM also changes the session option of that name.
  EXPECT_EQ(session_->options().byName("SYSPARM")->text, "new parm");

  // Numbers stored into automatic variables.
  auto* putn = slot<PutN>(35);
  // The fraction is cut towards zero: -7.9 becomes -7, where rounding down would give -8.
  EXPECT_EQ(putn(&task, "SYSRC", 5, 'N', nullptr, -7.9), 1);
  EXPECT_EQ(get("SYSRC"), "-7");
  EXPECT_EQ(putn(&task, "VXSTR2", 6, 'N', nullptr, 42), 1);
  EXPECT_EQ(get("VXSTR2"), "42");
  double missing;
  uint64_t bits = 0xFFFFFE0000000000ull;
  // Copies the bit pattern unchanged into the double; this NaN is the missing value, which reads
  // back as a period.
  std::memcpy(&missing, &bits, 8);
  EXPECT_EQ(putn(&task, "VXLIB", 5, 'N', nullptr, missing), 1);
  EXPECT_EQ(get("VXLIB"), ".");
  // Internal store mode 'K' may set SYSERR.
  EXPECT_EQ(put("SYSERR", "99", 'K'), 1);
  EXPECT_EQ(get("SYSERR"), "99");
  // The same store without mode 'K' is refused, and the code is the one SYSDATE gives.
  EXPECT_EQ(put("SYSERR", "99"), -4);
}

// The two values come from different frames: the macro name from the inner one, the parameter text
// from the outer one, which is the frame with locals_pushed set. With two frames in the ring, next
// and prev lead to the same frame, so this test does not tell which link is followed.
TEST_F(AutomaticTest, MacroNameAndParmbuffComeFromTheFrames) {
  qov::ExecFrame outer{}, inner{};
  outer.next = outer.prev = &inner;
  inner.next = inner.prev = &outer;
  outer.locals_pushed = 1;
  outer.parmbuff_text = const_cast<char*>("(a,b)");
  inner.name = {5, "INNER"};
  state()->frame_ring = &outer;
  push();
  EXPECT_EQ(get("SYSMACRONAME"), "INNER");
  EXPECT_EQ(get("SYSPBUFF"), "(a,b)");
  // The frames live on this function's stack, so the ring is unhooked before they go and the state
  // keeps no dangling pointer.
  state()->frame_ring = nullptr;
}

// Turns the host's failure switches on and off by hand, so the order of the steps matters: each
// check depends on the switches left set above it.
TEST_F(AutomaticTest, HostNameFailures) {
  mh::hostFacts().tcp_extension_missing = true;
  // The second read must log the error line again, which shows that a failed load is reported on
  // each read and not just the first.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(get("SYSTCPIPHOSTNAME"), "");
    int lines = 0;
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      lines += e.text == "ERROR: The KQ TCP Extension could not be loaded.";
    EXPECT_EQ(lines, i);
  }
  EXPECT_EQ(mh::hostFacts().error_status, 1012);
  mh::hostFacts().host_name_fails = true;
  EXPECT_EQ(get("SYSHOSTNAME"), "");
  using HostNameFn = int32_t(qov::EnvCtx*);
  EXPECT_EQ(slot<HostNameFn>(56)(task.env), 1);
  mh::hostFacts().tcp_extension_missing = false;
  mh::hostFacts().tcp_query_fails = true;
  // With the extension present but its query failing, the slot answers 0; once the query works it
  // answers 1.
  EXPECT_EQ(slot<HostNameFn>(57)(task.env), 0);
  mh::hostFacts().tcp_query_fails = false;
  EXPECT_EQ(slot<HostNameFn>(57)(task.env), 1);
  // host_name_fails is still set here, so the TCP/IP name does not depend on the plain host name.
  // The earlier failures have left no empty value behind.
  EXPECT_EQ(get("SYSTCPIPHOSTNAME"), "box.example");
}

TEST_F(AutomaticTest, NullDataSetNames) {
  // Given in lower case to show that the reads answer in upper case. The library option still says
  // WORK, but neither result may show it.
  session_->options().setText("", 4449, "_null_");
  EXPECT_EQ(get("SYSLAST"), "_NULL_");
  // Eight blanks stand for the library, then the 6 characters of the name and 26 blanks fill the
  // 32 of the member, 40 in all.
  EXPECT_EQ(get("SYSDSN"), "        _NULL_" + std::string(26, ' '));
}

}  // namespace
}  // namespace symtest
