// Host classes that other files of the object system define when a session's class tables
// are first used (collections, the event recorder).
#pragma once

namespace mh {

void registerSeeder(void (*fn)());
struct HostClassSeed {
  explicit HostClassSeed(void (*fn)()) { registerSeeder(fn); }
};

}  // namespace mh
