// The kernel handle's tables of extensions and object kinds, and the operations that
// answer from them. Names are compared exactly, in wide characters.
#include "minihost/kernel/kernel.h"

#include <map>
#include <string>
#include <vector>

#include "minihost/session.h"

namespace mh {
namespace {

// Looks up extensions and object kinds by name and calls the function registered for them, and
// waits on objects by address. The constructors of KernelExtension and KernelObject fill the
// tables, and the provider puts the two lookups into the kernel's operations. A withdrawn name is
// hidden from both lookups while its row stays in the table.
struct ExtensionRow {
  std::u32string name;
  ExtensionLoadFn load;
};
struct ObjectRow {
  std::u32string name;
  ObjectCreateFn create;
};

// The tables are function-local statics, built at first use, because registering objects in other
// source files may be constructed before this file's own globals.
std::vector<ExtensionRow>& extensions() {
  static std::vector<ExtensionRow> rows;
  return rows;
}
std::vector<ObjectRow>& objects() {
  static std::vector<ObjectRow> rows;
  return rows;
}
std::vector<std::u32string>& withdrawn() {
  static std::vector<std::u32string> names;
  return names;
}

bool isWithdrawn(std::u32string_view name) {
  for (const std::u32string& w : withdrawn())
    if (w == name) return true;
  return false;
}

// The name is taken by its length and needs no terminator. If a name was registered twice, the
// first row answers.
void* loadExtension(qov::KernelHandle* kh, const char32_t* name, int32_t length) {
  if (!name || length <= 0) return nullptr;
  std::u32string_view n(name, static_cast<size_t>(length));
  if (isWithdrawn(n)) return nullptr;
  for (const ExtensionRow& r : extensions())
    if (r.name == n) return r.load(kh);
  return nullptr;
}

void* createObject(qov::KernelHandle* kh, const char32_t* name, int32_t length, void* args) {
  if (!name || length <= 0) return nullptr;
  std::u32string_view n(name, static_cast<size_t>(length));
  if (isWithdrawn(n)) return nullptr;
  for (const ObjectRow& r : objects())
    if (r.name == n) return r.create(kh, args);
  return nullptr;
}

const Provider provideKernelTables([](SlotTable&) {
  qov::KernelOps& k = kernelOps();
  k.load_extension = loadExtension;
  k.create_object = createObject;
});

std::map<void*, WaitFn>& waitables() {
  static std::map<void*, WaitFn> m;
  return m;
}

}  // namespace

// Registering an address again replaces its function. An object must be unregistered before it is
// freed, or a later wait would call into freed memory.
void registerWaitable(void* object, WaitFn wait) { waitables()[object] = wait; }
void unregisterWaitable(void* object) { waitables().erase(object); }

int32_t waitKernelObjects(int32_t count, void* objects) {
  if (count <= 0 || !objects) return 0;
  auto** list = static_cast<void**>(objects);
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    auto it = waitables().find(list[i]);
    if (it == waitables().end()) continue;  // nothing pending on it
    // The remaining objects are waited on even after a failure: statuses 0, 5, 7 give 5.
    int32_t rc = it->second(list[i]);
    if (rc != 0 && result == 0) result = rc;
  }
  return result;
}

KernelExtension::KernelExtension(std::u32string_view name, ExtensionLoadFn load) {
  extensions().push_back({std::u32string(name), load});
}

KernelObject::KernelObject(std::u32string_view name, ObjectCreateFn create) {
  objects().push_back({std::u32string(name), create});
}

// A name is listed at most once, so a single call with false restores it however often it was
// withdrawn.
void withdrawKernelName(std::u32string_view name, bool on) {
  auto& w = withdrawn();
  for (auto it = w.begin(); it != w.end(); ++it)
    if (*it == name) {
      if (!on) w.erase(it);
      return;
    }
  if (on) w.emplace_back(name);
}

}  // namespace mh
