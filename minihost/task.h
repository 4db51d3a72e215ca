// Running and ending a task. A task runs on a thread of its own with a 512 MiB stack (the
// caller waits), so deep but bounded macro nesting never meets the end of the stack. A host
// service that does not return (xexit, the out-of-memory and abort ends) unwinds to the place
// where minihost called into the module, with TaskEnd. Module code is exception-neutral;
// after such an end the environment is not used again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace mh {

inline constexpr size_t kTaskStackSize = size_t{512} << 20;

struct TaskEnd {
  int32_t code = 0;
  std::string why;  // empty when the task already reported why it ended
  bool ended = false;
};

// Clears the address sanitizer's marks on this thread's stack (nothing without it).
void clearStackMarks();
// Throws TaskEnd after clearing the marks. It is not declared as not returning: at a call of
// such a function the compiler clears the marks itself, gives up on a stack as deep as a
// task's may be, and reads the marks left there by the frames that ran below as faults.
void throwTaskEnd(int32_t code, std::string why);
[[noreturn]] inline void endTask(int32_t code, std::string why) {
  throwTaskEnd(code, std::move(why));
  __builtin_unreachable();
}

// Runs body(arg) on a task thread and waits for it; on a task thread already, runs it there.
void onTaskThread(void (*body)(void*), void* arg);

// Runs fn as a task entry: returns fn's result, or fills *ended and returns ended_rc.
template <typename Fn>
auto runTask(Fn&& fn, TaskEnd* ended = nullptr) -> decltype(fn()) {
  using Result = decltype(fn());
  Result result{};
  std::exception_ptr other;
  auto body = [&] {
    try {
      result = fn();
    } catch (const TaskEnd& e) {
      if (ended) *ended = e;
      result = Result(-1);
    } catch (...) {
      other = std::current_exception();
    }
  };
  onTaskThread([](void* p) { (*static_cast<decltype(body)*>(p))(); }, &body);
  if (other) std::rethrow_exception(other);
  return result;
}

}  // namespace mh
