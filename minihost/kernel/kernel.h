// The kernel handle's extension and object tables. A family registers an extension by its
// wide name (load returns the extension record, or null when it is not there) and a kernel
// object by name; the handle's load_extension and create_object look them up.
#pragma once
#include <cstdint>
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

// Used by tests to withdraw an extension or an object kind (true: withdrawn).
void withdrawKernelName(std::u32string_view name, bool withdrawn);

}  // namespace mh
