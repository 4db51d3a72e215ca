// The kernel handle's extension and object tables. A family registers an extension by its
// wide name (load returns the extension record, or null when it is not there) and a kernel
// object by name; the handle's load_extension and create_object look them up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/gcb.h"

namespace mh {

using ExtensionLoadFn = void* (*)(qov::KernelHandle* kh);
using ObjectCreateFn = void* (*)(qov::KernelHandle* kh, void* args);

struct KernelExtension {
  KernelExtension(std::u32string_view name, ExtensionLoadFn load);
};
struct KernelObject {
  KernelObject(std::u32string_view name, ObjectCreateFn create);
};

// The yield service and the number of yields so far; the interrupt handler sets the
// current task's attention word on SIGINT.
int32_t wtpoll();
int64_t pollCount();
void installInterruptHandler();

// Kernel objects a thread can wait on: wait returns the object's status when it is done.
using WaitFn = int32_t (*)(void* object);
void registerWaitable(void* object, WaitFn wait);
void unregisterWaitable(void* object);
// Waits on count objects (an array of pointers) in order; the first nonzero status wins.
int32_t waitKernelObjects(int32_t count, void* objects);

// The bound of a launched program's run, in seconds (300 unless a test shortens it).
void setLaunchTimeout(double seconds);

// Java: -Xcheck:jni for a JVM made from now on (tests).
void setJniChecks(bool on);

// The operating-system environment as the kernel sees it: minihost's overlay first, then
// the process environment. Tests override or hide (nullopt) a variable, reset the overlay
// and count the set operations.
std::optional<std::string> osenvGet(const std::string& name);
void osenvOverride(const std::string& name, std::optional<std::string> value);
void osenvReset();
int64_t osenvSets();

// Test switch: wzuuicr fails while on.
void setUuidFailure(bool on);

// Used by tests to withdraw an extension or an object kind (true: withdrawn).
void withdrawKernelName(std::u32string_view name, bool withdrawn);

}  // namespace mh
