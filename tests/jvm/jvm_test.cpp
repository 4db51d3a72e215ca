// The Java bridge with the real JVM (each test in its own process): running a class's main
// with its output in the log, the missing JVM, the display, attachment and the counters,
// output capture. Every JVM here runs with -Xcheck:jni, and its warnings fail the test.
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/jvm.h"
#include "host/output.h"
#include "minihost/kernel/kernel.h"
#include "tests/bridge/bridge_fixture.h"

namespace {

// Drives the bridge's entry points against a real JVM and judges them by return codes, session log
// entries and the task's Java counters. The fixture brackets each test: SetUp turns JNI checks on
// and points descriptor 2 at a file before the base fixture starts, and TearDown ends the base
// fixture, puts descriptor 2 back and searches the file. Tests run a class's main in one step with
// jcall, or pair startup with shutdown and use the JNIEnv in between. The session log is shared
// state, so a test that compares its texts clears it first.
class Jvm : public BridgeTest {
 protected:
  void SetUp() override {
    mh::setJniChecks(true);
    mh::osenvReset();
    // The JVM writes its checks' warnings to standard error: keep them in a file.
    std::fflush(stderr);
    // Keeps the original descriptor 2 for TearDown; the flush before it sends text still buffered
    // to the old target and not into the file.
    saved_ = dup(2);
    err_path_ = ::testing::TempDir() + "jvm_stderr_" + std::to_string(getpid());
    std::FILE* f = std::fopen(err_path_.c_str(), "w");
    // Redirecting the descriptor, not just the stream, also catches what native code writes to it
    // directly. Descriptor 2 then refers to the open file by itself, so closing f does not end the
    // redirection.
    dup2(fileno(f), 2);
    std::fclose(f);
    BridgeTest::SetUp();
  }
  void TearDown() override {
    EXPECT_EQ(mh::openTaskPools(), 0);
    BridgeTest::TearDown();
    // Must come before dup2: text still buffered would otherwise reach the original stderr and
    // escape the search below.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::ifstream in(err_path_);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str().find("WARNING"), std::string::npos) << all.str();
    std::remove(err_path_.c_str());
    mh::osenvReset();
  }
  template <typename F>
  F* entry(const char* name) { return fn<F>(name); }
  // decltype takes the function type from the declared prototype, and the :: is needed because
  // this member hides the global name. Without args the count passed is 0.
  int32_t jcall(const char* cls, std::vector<const char*> args = {}) {
    return entry<decltype(::jcall)>("jcall")(nullptr, cls, args.data(), static_cast<int32_t>(args.size()), 3);
  }
  int32_t startup(qov::KqJni** ext, JavaVM** vm, JNIEnv** env) {
    return entry<decltype(::jstartup)>("jstartup")(ext, vm, env, 3);
  }
  void shutdown(qov::KqJni* ext, JavaVM* vm, JNIEnv* env) {
    entry<decltype(::jshutdown)>("jshutdown")(ext, vm, env);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const mh::LogEntry& e : mh::sessionLog().entries()) out.push_back(e.text);
    return out;
  }
  // GetEnv only asks: it fails for a thread that is not attached, where AttachCurrentThread would
  // change the very state being tested.
  static bool attached(JavaVM* vm) {
    JNIEnv* env = nullptr;
    return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK;
  }

 private:
  int saved_ = -1;
  std::string err_path_;
};

TEST_F(Jvm, ThrowingMainLogsItsLinesThenFails) {
  mh::sessionLog().clear();
  EXPECT_EQ(jcall("qov.bridge.ThrowingMain"), 250);
  std::vector<std::string> t = texts();
  // Three printed lines and at least one entry for the failure. It also keeps begin() + 3 below
  // within the vector.
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 3), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(mh::sessionLog().count(580, 616), 1);
  // The failing path must give back what the call took, so both counters are expected at 0
  // although main threw.
  EXPECT_EQ(session().task().java_users, 0);
  EXPECT_EQ(session().task().java_refs, 0);
}

TEST_F(Jvm, CapturedLinesAreNeverFormats) {
  mh::sessionLog().clear();
  EXPECT_EQ(jcall("qov.bridge.PrintMain", {"\tx", "\rhidden", "%2zNote", "%s%n%d", "plain"}), 0);
  // Five arguments give four entries: the tab becomes five spaces, the text after the carriage
  // return leaves no entry, "%2z" is dropped from "%2zNote", and "%s%n%d" arrives unexpanded.
  EXPECT_EQ(texts(), (std::vector<std::string>{"     x", "Note", "%s%n%d", "plain"}));
  EXPECT_EQ(jcall("qov.bridge.NoSuchClass"), -2);
  EXPECT_EQ(mh::sessionLog().count(580, 613), 1);
}

TEST_F(Jvm, BytesAfterTheLastSeparatorWaitForTheNextFlush) {
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  ASSERT_EQ(startup(&ext, &vm, &env), 0);
  jclass cls = env->FindClass("qov/bridge/logOutput");
  ASSERT_NE(cls, nullptr);
  mh::sessionLog().clear();
  char bytes[] = "a\nb\nc";
  // The newlines complete "a" and "b", hence 2; "c" is held back. The next call's "d" joins it as
  // "cd", hence 1, and "e" is held in turn.
  EXPECT_EQ(entry<decltype(::printLines)>("printLines")(env, cls, bytes, 5), 2);
  char more[] = "d\ne";
  EXPECT_EQ(entry<decltype(::printLines)>("printLines")(env, cls, more, 3), 1);
  env->DeleteLocalRef(cls);
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "cd"}));
  shutdown(ext, vm, env);  // restoreStdout writes what remains
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "cd", "e"}));
}

TEST_F(Jvm, NoExtensionIsMinusSevenAnd615) {
  mh::withdrawKernelName(U"kqjni", true);
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  EXPECT_EQ(startup(&ext, &vm, &env), -7);
  EXPECT_EQ(jcall("qov.bridge.PrintMain"), -7);
  // Two calls fail with -7, yet just one such message is expected in the log.
  EXPECT_EQ(mh::sessionLog().count(580, 615), 1);
  mh::withdrawKernelName(U"kqjni", false);
}

TEST_F(Jvm, LibraryOptionNamingNoFile) {
  session().options().parseSetting("JVMLIB=/nonexistent/libjvm.so");
  EXPECT_EQ(jcall("qov.bridge.PrintMain"), -7);
  EXPECT_EQ(mh::sessionLog().count(580, 615), 1);
}

TEST_F(Jvm, DisplayEqualIsNotSetAgain) {
  auto display = entry<decltype(::jsetDisplay)>("jsetDisplay");
  session().options().parseSetting("DISPLAY=:5");
  mh::osenvOverride("DISPLAY", ":5");
  EXPECT_EQ(display(), 0);
  // The overrides themselves are not counted as sets, so 0 means that jsetDisplay left the equal
  // value alone. With ":7" against the option's ":5" it sets the variable once, and the option
  // wins.
  EXPECT_EQ(mh::osenvSets(), 0);
  mh::osenvOverride("DISPLAY", ":7");
  EXPECT_EQ(display(), 0);
  EXPECT_EQ(mh::osenvSets(), 1);
  EXPECT_EQ(mh::osenvGet("DISPLAY"), std::optional<std::string>(":5"));
}

TEST_F(Jvm, AlternativeDisplayAndNone) {
  auto display = entry<decltype(::jsetDisplay)>("jsetDisplay");
  mh::osenvOverride("DISPLAY", std::nullopt);
  mh::osenvOverride("QOV_ALT_DISPLAY", ":9");
  EXPECT_EQ(display(), 0);
  EXPECT_EQ(mh::osenvGet("DISPLAY"), std::optional<std::string>(":9"));
  mh::osenvOverride("DISPLAY", std::nullopt);
  mh::osenvOverride("QOV_ALT_DISPLAY", std::nullopt);
  // With no option parsed, no DISPLAY and no alternative, the result is 1 instead of 0.
  EXPECT_EQ(display(), 1);
  // The JVM starts all the same.
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  ASSERT_EQ(startup(&ext, &vm, &env), 0);
  shutdown(ext, vm, env);
}

TEST_F(Jvm, TwoStartupsTwoShutdowns) {
  session().task().delete_when_idle = 1;
  int64_t deletions = mh::taskDeletions();
  qov::KqJni *e1 = nullptr, *e2 = nullptr;
  JavaVM *vm1 = nullptr, *vm2 = nullptr;
  JNIEnv *env1 = nullptr, *env2 = nullptr;
  ASSERT_EQ(startup(&e1, &vm1, &env1), 0);
  ASSERT_EQ(startup(&e2, &vm2, &env2), 0);
  EXPECT_EQ(vm1, vm2);
  // Each startup adds one reference to the same JVM. The first shutdown leaves one, so the thread
  // stays attached and the task is kept; the second drops the last, which detaches the thread and
  // deletes the task once.
  EXPECT_EQ(session().task().java_refs, 2);
  shutdown(e1, vm1, env1);
  EXPECT_TRUE(attached(vm1));
  jclass s = env2->FindClass("java/lang/String");  // the environment still works
  EXPECT_NE(s, nullptr);
  env2->DeleteLocalRef(s);
  EXPECT_EQ(mh::taskDeletions(), deletions);
  shutdown(e2, vm2, env2);
  EXPECT_EQ(mh::taskDeletions(), deletions + 1);
  EXPECT_FALSE(attached(vm1));
}

TEST_F(Jvm, ThreadAttachedBeforeStaysAttached) {
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  // This first pair serves to obtain the JavaVM pointer, which stays usable after shutdown, and to
  // show that a thread attached by startup is detached again.
  ASSERT_EQ(startup(&ext, &vm, &env), 0);
  shutdown(ext, vm, env);
  ASSERT_FALSE(attached(vm));
  JNIEnv* mine = nullptr;
  ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&mine), nullptr), JNI_OK);
  ASSERT_EQ(startup(&ext, &vm, &env), 0);
  shutdown(ext, vm, env);
  EXPECT_TRUE(attached(vm));
  // The test attached the thread itself, so it also has to detach it.
  vm->DetachCurrentThread();
}

// The output subsystem's initjvm: the context gets its JVM and JNI environment, and what a
// class of ours prints goes to the log, nothing to stdout.
TEST_F(Jvm, InitjvmCapturesJavaOutputInTheLog) {
  qov::GraphicsOptions g{};
  qov::OutputContext octx{};
  octx.gopts = &g;
  std::fflush(stdout);
  const int saved = dup(1);
  const std::string out_path = ::testing::TempDir() + "jvm_stdout_" + std::to_string(getpid());
  std::FILE* f = std::fopen(out_path.c_str(), "w");
  dup2(fileno(f), 1);
  std::fclose(f);
  ASSERT_EQ(HOST(initjvm)(&octx), 0);
  ASSERT_NE(octx.jvm, nullptr);
  ASSERT_NE(octx.jnienv, nullptr);
  EXPECT_EQ(HOST(gtclsldr)(&octx, "components"), 0);
  EXPECT_NE(octx.loader_flags & qov::kLoaderReady, 0);
  auto* env = static_cast<JNIEnv*>(octx.jnienv);
  // Drops whatever the setup calls above logged, so that the final comparison sees just the
  // printed line.
  mh::sessionLog().clear();
  jclass cls = env->FindClass("qov/bridge/PrintMain");
  ASSERT_NE(cls, nullptr);
  jmethodID main = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
  jclass str = env->FindClass("java/lang/String");
  jstring line = env->NewStringUTF("printed by java");
  jobjectArray args = env->NewObjectArray(1, str, line);
  env->CallStaticVoidMethod(cls, main, args);
  EXPECT_FALSE(env->ExceptionCheck());
  // No return from a native method frees these local references on this thread, so they are
  // deleted by hand.
  for (jobject o : {static_cast<jobject>(args), static_cast<jobject>(line), static_cast<jobject>(str),
                    static_cast<jobject>(cls)})
    env->DeleteLocalRef(o);
  entry<decltype(::jflush)>("jflush")(env);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(out_path);
  std::stringstream written;
  written << in.rdbuf();
  std::remove(out_path.c_str());
  EXPECT_EQ(written.str(), "");
  EXPECT_EQ(texts(), (std::vector<std::string>{"printed by java"}));
}

}  // namespace
