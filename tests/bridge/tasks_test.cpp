// The task record's yield and attention words: wtpoll through the service table clears
// the poll request and counts the yield; an interrupt sets the attention word.
#include <csignal>

#include "minihost/kernel/kernel.h"
#include "tests/frame/session_fixture.h"

namespace {

using TaskWords = SessionTest;

TEST_F(TaskWords, PollClearsTheRequestAndInterruptSetsAttention) {
  qov::TaskRecord* t = gcb()->current_task;
  t->poll_word = 1;
  int64_t before = mh::pollCount();
  auto* poll = reinterpret_cast<hs_type_wtpoll*>(session().slots().get(0, 211));
  EXPECT_EQ(poll(), 0);
  EXPECT_EQ(t->poll_word, 0);
  EXPECT_EQ(mh::pollCount(), before + 1);

  struct sigaction old{};
  sigaction(SIGINT, nullptr, &old);
  mh::installInterruptHandler();
  EXPECT_EQ(t->attention, 0);
  raise(SIGINT);
  EXPECT_EQ(t->attention, 1);
  sigaction(SIGINT, &old, nullptr);
}

}  // namespace
