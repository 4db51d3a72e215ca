// Yielding and interrupts of the current task: wtpoll lets the host run what it has pending
// (minihost has nothing to run, so it clears the poll request and counts the yield), and an
// interrupt (SIGINT) sets the task record's attention word, which the long loops test.
#include <csignal>

#include "minihost/kernel/kernel.h"
#include "minihost/session.h"

namespace mh {
namespace {

int64_t g_polls = 0;

void onInterrupt(int) {
  if (Session::active()) Session::current().task().attention = 1;
}

}  // namespace

int32_t wtpoll() {
  ++g_polls;
  if (Session::active()) Session::current().task().poll_word = 0;
  return 0;
}

int64_t pollCount() { return g_polls; }

void installInterruptHandler() {
  struct sigaction sa{};
  sa.sa_handler = onInterrupt;
  sa.sa_flags = SA_RESETHAND;  // a second interrupt ends minihost
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

namespace {
const Provider provideTasks([](SlotTable& t) { MH_PROVIDE(t, wtpoll); });
}  // namespace

}  // namespace mh
