// The session log echoed to a file: lines are streamed through a buffer, not kept, and an
// error line is written at once; error lines are counted either way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "minihost/log.h"

namespace {

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char b[256];
  while (size_t n = std::fread(b, 1, sizeof b, f)) s.append(b, n);
  std::fseek(f, 0, SEEK_END);
  return s;
}

TEST(LogTest, EchoedLinesAreStreamedNotKept) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    mh::Log log;
    log.echoTo(f);
    log.add({0, 0, 0, {}, "NOTE: one"});
    EXPECT_EQ(contents(f), "") << "a note waits in the buffer";
    log.add({0, 0, 0, {}, "ERROR: two"});
    EXPECT_EQ(contents(f), "NOTE: one\nERROR: two\n") << "an error line is written at once";
    log.add({0, 0, 0, {}, "three"});
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.errorLines(), 1u);
  }
  EXPECT_EQ(contents(f), "NOTE: one\nERROR: two\nthree\n") << "the rest at the end";
  std::fclose(f);

  mh::Log kept;  // not echoed: what tests read
  kept.add({0, 0, 0, {}, "ERROR: x"});
  EXPECT_EQ(kept.entries().size(), 1u);
  EXPECT_EQ(kept.errorLines(), 1u);
}

// Lines still in the buffer reach the file when the process aborts or is sent a fault.
TEST(LogDeathTest, BufferedLinesAreWrittenOnACrash) {
  using Crash = void (*)();
  const Crash crashes[] = {[] { std::abort(); }, [] { std::raise(SIGSEGV); }};
  for (Crash crash : crashes)
    EXPECT_DEATH(
        {
          mh::sessionLog().echoTo(stderr);
          mh::flushLogOnCrash();
          mh::logLine("NOTE: a line in the buffer");
          crash();
        },
        "NOTE: a line in the buffer");
}

}  // namespace
