// The module loader: checks a module name, opens the library from the module directory, checks
// the image signature, magic and program record, calls mcn_main and finds the entry.
#include "minihost/loader.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>

#include "minihost/session.h"

namespace mh {
namespace {

// nameMatches relies on this limit: it copies the name into an 8-byte field without a check of its
// own.
constexpr size_t kMaxModuleName = 8;

// The key is the full path, so modules of one name in two directories are separate entries.
// Nothing here erases an entry, which keeps the pointers loadModule returns valid.
std::map<std::string, std::unique_ptr<LoadedModule>>& loaded() {
  static std::map<std::string, std::unique_ptr<LoadedModule>> m;
  return m;
}

std::string lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return l;
}

bool validName(std::string_view name, std::string* error) {
  if (name.empty()) {
    *error = "ERROR: A module name is required.";
    return false;
  }
  // The character loop below would refuse these names too; testing them first gives the more
  // specific message.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    *error = "ERROR: The module name " + std::string(name) +
             " is not valid: it must not contain a path separator or \"..\".";
    return false;
  }
  if (name.size() > kMaxModuleName) {
    *error = "ERROR: The module name " + std::string(name) + " is longer than " +
             std::to_string(kMaxModuleName) + " characters.";
    return false;
  }
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      *error = "ERROR: The module name " + std::string(name) + " contains a character that is not allowed.";
      return false;
    }
  return true;
}

// The program record's name field is the lower-case module name, blank-padded to 8.
bool nameMatches(const qov::ProgramRecord& p, const std::string& name) {
  // The name "abc" becomes "abc" and five blanks, and all 8 bytes must match.
  char field[8];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), name.size());
  return std::memcmp(field, p.name, sizeof field) == 0;
}

}  // namespace

std::string defaultModuleDir() {
  // A variable that is set but empty counts as unset.
  if (const char* d = std::getenv("MINIHOST_MODULE_DIR"); d && *d) return d;
  return QOV_DEFAULT_MODULE_DIR;
}

void* moduleSymbol(const LoadedModule& m, const char* symbol) { return dlsym(m.handle, symbol); }

// A cached module skips the opening and the record checks, but mcn_main runs on every call,
// because the binding belongs to the current session and not to the image.
LoadedModule* loadModule(std::string_view requested, std::string* error, const std::string& dir) {
  if (!validName(requested, error)) return nullptr;
  std::string name = lower(requested);
  std::string path = (dir.empty() ? defaultModuleDir() : dir) + "/" + name + ".so";
  auto& cache = loaded();
  LoadedModule* m = nullptr;
  if (auto it = cache.find(path); it != cache.end()) {
    m = it->second.get();
  } else {
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call. RTLD_LOCAL keeps one image's symbols from satisfying another's.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      *error = "ERROR: The module " + name + " could not be loaded: " + dlerror();
      return nullptr;
    }
    auto rec = static_cast<const qov::ModuleRecord*>(dlsym(h, "vi_mcn"));
    if (!rec || std::memcmp(rec->signature, qov::kImageSignature, sizeof qov::kImageSignature) != 0 ||
        rec->magic != qov::kImageMagic) {
      dlclose(h);
      *error = "ERROR: " + path + " is not a module image (no module record with the image signature).";
      return nullptr;
    }
    // Just the first program record is looked at; its name must match the lower-case name used for
    // the file.
    const qov::ProgramRecord* prog = rec->pcns ? rec->pcns[0] : nullptr;
    if (!prog || !nameMatches(*prog, name)) {
      dlclose(h);
      *error = "ERROR: The module image " + path + " does not hold the program " + name + ".";
      return nullptr;
    }
    // The module is cached only after the checks above, each of which closes the handle on
    // failure. The record, program and entry pointers lead into the image, so they hold only while
    // it stays open.
    auto owned = std::make_unique<LoadedModule>();
    owned->name = name;
    owned->path = path;
    owned->handle = h;
    owned->record = rec;
    owned->program = prog;
    owned->entry = prog->entry;
    owned->kqvercn1 = reinterpret_cast<qov::KqVerFn>(dlsym(h, "kqvercn1"));
    Dl_info info{};
    // dladdr gives no symbol name when none covers the address; entry_name then stays empty.
    if (prog->entry && dladdr(prog->entry, &info) && info.dli_sname) owned->entry_name = info.dli_sname;
    m = owned.get();
    cache.emplace(path, std::move(owned));
  }
  // A failure from here on leaves the image open and cached, so a later call goes straight to
  // binding.
  auto mcn_main = reinterpret_cast<qov::McnMainFn>(dlsym(m->handle, "mcn_main"));
  if (!mcn_main) {
    *error = "ERROR: The module " + name + " exports no mcn_main.";
    return nullptr;
  }
  const qov::ModuleRecord* bound = mcn_main(Session::current().gcb(), m);
  // Binding must return the very record found as vi_mcn; the addresses are compared, not the
  // contents.
  if (bound != m->record) {
    *error = "ERROR: The module " + name + " returned another module record when it was bound.";
    return nullptr;
  }
  return m;
}

}  // namespace mh
