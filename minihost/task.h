// Ending a task. A host service that does not return (xexit, the out-of-memory and abort
// ends) unwinds to the place where minihost called into the module, with TaskEnd. Module
// code is exception-neutral; after such an end the environment is not used again.
#pragma once
#include <cstdint>
#include <string>

namespace mh {

struct TaskEnd {
  int32_t code;
  std::string why;
};

[[noreturn]] void endTask(int32_t code, std::string why);

// Runs fn as a task entry: returns fn's result, or fills *ended and returns ended_rc.
template <typename Fn>
auto runTask(Fn&& fn, TaskEnd* ended = nullptr) -> decltype(fn()) {
  try {
    return fn();
  } catch (const TaskEnd& e) {
    if (ended) *ended = e;
    return decltype(fn())(-1);
  }
}

}  // namespace mh
