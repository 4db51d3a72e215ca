// Loading a module by name: the image is found in the module directory, its module and
// program records are checked, and mcn_main binds it to the current session.
#pragma once
#include <string>
#include <string_view>

#include "host/records.h"

namespace mh {

struct LoadedModule {
  std::string name;
  std::string path;
  void* handle = nullptr;
  const qov::ModuleRecord* record = nullptr;
  const qov::ProgramRecord* program = nullptr;
  void* entry = nullptr;
  std::string entry_name;  // the entry's symbol name, when the image exports it
  qov::KqVerFn kqvercn1 = nullptr;
};

std::string defaultModuleDir();

// Loads and binds a module. On failure returns null and sets *error to the message.
LoadedModule* loadModule(std::string_view name, std::string* error,
                         const std::string& module_dir = {});
// Looks up an exported symbol of a loaded module.
void* moduleSymbol(const LoadedModule& m, const char* symbol);

}  // namespace mh
