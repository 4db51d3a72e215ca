// The task thread: each task entry runs on a thread with a large stack while its caller
// waits, so a call from a test or from main() behaves the same; nested entries run in place.
#include "minihost/task.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#endif

namespace mh {
namespace {

thread_local bool on_task_thread = false;
thread_local char* task_stack_low = nullptr;  // the lowest address of a task thread's stack

}  // namespace
}  // namespace mh

#if defined(__SANITIZE_ADDRESS__)
// Called before every call that does not return, _Unwind_Resume of an exception's clean-up
// included. The sanitizer's own version clears the stack's marks, but gives up on a stack
// deeper than 64 MB; the marks that clean-up code left below it then read as faults in its
// own frames. On a task thread the 64 KB of dead stack below this frame, where those frames
// go, are cleared first.
extern "C" __attribute__((visibility("default"))) void __asan_handle_no_return() {
  static auto* next = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "__asan_handle_no_return"));
  if (char* low = mh::task_stack_low) {
    char* here = static_cast<char*>(__builtin_frame_address(0));
    char* from = here - low > 65536 ? here - 65536 : low;
    if (here > from) __asan_unpoison_memory_region(from, static_cast<size_t>(here - from));
  }
  if (next) next();
}
#endif

namespace mh {
namespace {

struct Start {
  void (*body)(void*);
  void* arg;
};

void* taskMain(void* p) {
  on_task_thread = true;
#if defined(__SANITIZE_ADDRESS__)
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &base, &size) == 0) task_stack_low = static_cast<char*>(base);
    pthread_attr_destroy(&attr);
  }
#endif
  auto* s = static_cast<Start*>(p);
  s->body(s->arg);
  return nullptr;
}

}  // namespace

// The address sanitizer clears its marks on the stack when an exception is thrown, but not on
// a stack as deep as a task's may be; left there, they read as faults in the frames that
// unwinding and the catch run next. Clear the whole stack of this thread first.
void clearStackMarks() {
#if defined(__SANITIZE_ADDRESS__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &base, &size) == 0) __asan_unpoison_memory_region(base, size);
  pthread_attr_destroy(&attr);
#endif
}

void throwTaskEnd(int32_t code, std::string why) {
  TaskEnd end{code, std::move(why), true};
  clearStackMarks();
  throw end;
}

void onTaskThread(void (*body)(void*), void* arg) {
  if (on_task_thread) {
    body(arg);
    return;
  }
  Start start{body, arg};
  pthread_attr_t attr;
  pthread_t thread;
  bool made = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kTaskStackSize) == 0 &&
              pthread_create(&thread, &attr, taskMain, &start) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {  // no thread to be had: the caller's own stack, with its own bounds
    body(arg);
    return;
  }
  pthread_join(thread, nullptr);
}

}  // namespace mh
