// The program launcher end to end: cmdlaunch through kqels with a probe program that
// reports its arguments, environment, descriptors and process group, and ends as asked.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "minihost/kernel/kernel.h"
#include "tests/bridge/bridge_fixture.h"

namespace {

using LaunchFn = int32_t(const char*, const char* const*, const char* const*);

// Starts the probe program through the module's cmdlaunch and reads the probe's output back from
// the session log, one entry per printed line.
class Launch : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    mh::osenvReset();
    mh::setLaunchTimeout(20);
  }
  // The timeout and the environment overrides are set through free functions, not on the session,
  // so they are put back here; TimeOutKillsTheGroup would otherwise leave later launches one
  // second.
  void TearDown() override {
    mh::setLaunchTimeout(300);
    mh::osenvReset();
    BridgeTest::TearDown();
  }
  // Clears the log first so that lines() sees one launch only. Both lists are taken by value
  // because each needs a closing null pointer; null_arrays passes no arrays at all.
  int32_t run(std::vector<const char*> args, std::vector<const char*> env, bool null_arrays = false) {
    mh::sessionLog().clear();
    args.push_back(nullptr);
    env.push_back(nullptr);
    return fn<LaunchFn>("cmdlaunch")(QOV_LAUNCH_PROBE, null_arrays ? nullptr : args.data(),
                                     null_arrays ? nullptr : env.data());
  }
  // The log lines that start with prefix.
  std::vector<std::string> lines(const std::string& prefix) {
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the entry, so a prefix inside a line does
    // not count.
    for (const mh::LogEntry& e : mh::sessionLog().entries())
      if (e.text.rfind(prefix, 0) == 0) out.push_back(e.text);
    return out;
  }
};

TEST_F(Launch, ArgumentsAndEnvironment) {
  mh::osenvOverride("PATH", "/usr/bin:/bin");
  // Set in the launcher's own environment and not passed to the program, so it must not show up
  // there.
  mh::osenvOverride("QOV_SECRET_TEST", "hidden");
  std::string dir = ::testing::TempDir() + "launch" + std::to_string(getpid());
  std::string injected = "; touch " + dir + "x";
  // Covers the rules for the environment list: the later A wins over A=b=c, an empty value is
  // kept, an entry without = is dropped, and the caller's PATH replaces the launcher's. The empty
  // last argument must arrive as an argument.
  ASSERT_EQ(run({"one", "two words", injected.c_str(), ""},
                {"A=b=c", "EMPTY=", "NOEQUALS", "PATH=/opt/bin", "A=second"}),
            0);
  EXPECT_EQ(lines("ARG"), (std::vector<std::string>{
                              std::string("ARG 0 [") + QOV_LAUNCH_PROBE + "]", "ARG 1 [one]",
                              "ARG 2 [two words]", "ARG 3 [" + injected + "]", "ARG 4 []"}));
  struct stat st{};
  EXPECT_NE(stat((dir + "x").c_str(), &st), 0);  // no shell ran the text
  std::vector<std::string> env = lines("ENV");
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), "ENV [" + e + "]") != env.end(); };
  EXPECT_TRUE(has("A=second"));
  EXPECT_TRUE(has("EMPTY="));
  EXPECT_TRUE(has("PATH=/opt/bin"));
  EXPECT_FALSE(has("PATH=/usr/bin:/bin"));
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("ENV [PATH=", 0) == 0; }), 1);
  for (const std::string& e : env) {
    EXPECT_EQ(e.find("QOV_SECRET_TEST"), std::string::npos) << e;
    EXPECT_EQ(e.find("NOEQUALS"), std::string::npos) << e;
  }
  // The probe leaves out the descriptor it lists with, so a fourth entry would be one leaked by
  // the launcher.
  EXPECT_EQ(lines("FD"), (std::vector<std::string>{"FD 0", "FD 1", "FD 2"}));
  EXPECT_EQ(lines("GROUP"), std::vector<std::string>{"GROUP own"});
}

TEST_F(Launch, NullArraysAndTheEntryBound) {
  EXPECT_EQ(run({}, {}, true), 0);
  EXPECT_EQ(lines("ARG").size(), 1u);
  // 41 arguments are refused before the program starts, which is why the log has no ARG lines.
  std::vector<const char*> many(41, "x");
  EXPECT_EQ(run(many, {}), qov::kKernelNoMemory);
  EXPECT_TRUE(lines("ARG").empty());
}

TEST_F(Launch, ChattyProgramReachesTheLog) {
  ASSERT_EQ(run({"chatty"}, {}), 0);
  // The counters 00000 to 09999 all start with 0 and the probe's other lines start with letters.
  // The megabyte is more than a pipe normally holds, so output must be drained while the program
  // runs.
  std::vector<std::string> l = lines("0");
  ASSERT_EQ(l.size(), 10000u);  // lines 00000 to 09999, 100 bytes each with the break
  EXPECT_EQ(l.back().substr(0, 5), "09999");
}

TEST_F(Launch, HowItEndedIsItsStatus) {
  EXPECT_EQ(run({"exit3"}, {}), qov::kLaunchExitCode);
  EXPECT_NE(mh::sessionLog().text().find("exit code 3"), std::string::npos);
  EXPECT_EQ(run({"signal"}, {}), qov::kLaunchSignal);
  EXPECT_NE(mh::sessionLog().text().find("signal 15"), std::string::npos);
  const char* missing[] = {nullptr};
  // run() always starts the probe, so this launch is made directly and has to clear the log
  // itself.
  mh::sessionLog().clear();
  EXPECT_EQ(fn<LaunchFn>("cmdlaunch")("/nonexistent/program", missing, missing), qov::kLaunchNoProgram);
  EXPECT_NE(mh::sessionLog().text().find("/nonexistent/program"), std::string::npos);
}

TEST_F(Launch, TimeOutKillsTheGroup) {
  mh::setLaunchTimeout(1);
  EXPECT_EQ(run({"hang"}, {}), qov::kLaunchTimedOut);
  std::vector<std::string> child = lines("CHILD ");
  ASSERT_EQ(child.size(), 1u);
  // Skips the six characters of the prefix to get the process id of the probe's child, which
  // shares the probe's group and never ends by itself.
  pid_t pid = std::stoi(child[0].substr(6));
  // Killed: gone, or a zombie waiting for its new parent.
  bool alive = false;
  for (int i = 0; i < 50; ++i) {
    // The first three fields are the process id, the name and the state. The loop allows up to 50
    // waits of 20 ms, one second, for the kill to show.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string a, b, state;
    alive = stat && (stat >> a >> b >> state) && state != "Z";
    if (!alive) break;
    usleep(20000);
  }
  EXPECT_FALSE(alive);
}

TEST_F(Launch, NoLauncherExtension) {
  mh::withdrawKernelName(U"kqels", true);
  EXPECT_EQ(run({}, {}), qov::kKernelNoObject);
  // The name is withdrawn outside the session, so it is restored here for the tests that follow.
  mh::withdrawKernelName(U"kqels", false);
}

}  // namespace
