// What every harness shares: a private temporary folder (TMPDIR for what the run makes; the
// working folder is scripts/fuzz.sh's scratch folder), an input written to a file there, and a
// bound on one run that raises the task's attention (as an interrupt would) so a program that
// loops on purpose ends with its message instead of counting as a hang.
#pragma once
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "minihost/log.h"
#include "minihost/session.h"

namespace fz {

// The private folder, made once per process (mode 0700) and removed at its normal end.
inline const std::string& privateDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qovfuzz.XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    setenv("TMPDIR", templ.c_str(), 1);
    // Removed when the process ends normally (a finding's folder stays, to be read); the path
    // is copied to storage that outlives the string, which is destroyed before the handler runs.
    static char kept[4096];
    std::snprintf(kept, sizeof kept, "%s", templ.c_str());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return templ;
  }();
  return dir;
}

// Writes data to NAME in the private folder; its path.
inline std::string writeInput(const char* name, const uint8_t* data, size_t size) {
  std::string path = privateDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// An empty folder in the private folder (emptied when it exists); its path.
inline std::string freshDir(const char* name) {
  std::string path = privateDir() + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path, ec);
  return path;
}

// Program output (dumps, listings) goes nowhere: the fuzzer's own report is on stderr.
inline void quietStdout() {
  static bool done = [] {
    std::fflush(stdout);
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)done;
}

inline void onAlarm(int) {
  if (mh::Session::active()) mh::Session::current().task().attention = 1;
}

// Raises the current task's attention after the given milliseconds of processor time, once,
// while alive (SIGVTALRM: libFuzzer's own time-out keeps SIGALRM).
class RunBound {
 public:
  explicit RunBound(int ms) {
    struct sigaction sa {};
    sa.sa_handler = onAlarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGVTALRM, &sa, nullptr);
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
  }
  ~RunBound() {
    itimerval t{};
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
  }
};

// A session for one input, its log kept in memory and dropped afterwards.
struct OneSession {
  OneSession() : session(mh::SessionConfig{}) {
    mh::sessionLog().clear();
    if (std::getenv("QOV_FUZZ_ECHO")) mh::sessionLog().echoTo(stderr);  // to read a finding's log
  }
  ~OneSession() { mh::sessionLog().clear(); }
  mh::Session session;
};

}  // namespace fz
