// The FAILCALL counter, kept per session.
#include "minihost/failcall.h"

#include "minihost/options.h"
#include "minihost/session.h"

namespace mh {
namespace {
struct Counter {
  const Session* session = nullptr;
  uint64_t serial = 0;
  int64_t calls = 0;
};
Counter g_counter;
uint64_t g_serial = 0;

Counter& counter() {
  Session& s = Session::current();
  // A new session (even at a reused address) starts the count again.
  if (g_counter.session != &s || g_counter.serial != s.serial()) g_counter = {&s, s.serial(), 0};
  return g_counter;
}
}  // namespace

uint64_t nextSessionSerial() { return ++g_serial; }

bool failCallHere() {
  if (!Session::active()) return false;
  Counter& c = counter();
  ++c.calls;
  Option* o = Session::current().options().byName("FAILCALL");
  return o && o->value > 0 && c.calls == static_cast<int64_t>(o->value);
}

int64_t failCallsCounted() { return Session::active() ? counter().calls : 0; }

}  // namespace mh
