// The fileref services beyond opening: assigning with an engine and a file description
// (a temporary file in the session's private directory, a catalog entry), existence,
// information items, and physical file names. Every service here counts for FAILCALL.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "host/files.h"
#include "minihost/failcall.h"
#include "minihost/files/filerefs.h"
#include "minihost/options.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// What an xxrpars said about a fileref name before its yxrasgn.
struct PendingSpec {
  FileEngine engine = FileEngine::Disk;
  bool temporary = false;
};
std::map<std::string, PendingSpec>& pending() {
  static std::map<std::string, PendingSpec> p;
  return p;
}

std::string trimmed(const char* text, int32_t length) {
  std::string s(text, strnlen(text, static_cast<size_t>(length > 0 ? length : 0)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return upper(s);
}

// A name for the host to choose: "#LN" and five digits, not in use.
std::string chooseName() {
  static int next = 0;
  for (;;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#TM%05d", ++next % 100000);
    if (!findFileref(buf) && !pending().count(buf)) return buf;
  }
}

void writeName(char* fileref, int32_t length, const std::string& name) {
  for (int32_t i = 0; i < length; ++i) fileref[i] = i < static_cast<int32_t>(name.size()) ? name[i] : ' ';
}

int32_t answer(qov::FilerefInfo* info, const std::string& text) {
  if (!info || !info->buffer || info->capacity <= 0) return qov::kFilerefBad;
  size_t n = std::min(text.size(), static_cast<size_t>(info->capacity - 1));
  std::memcpy(info->buffer, text.data(), n);
  info->buffer[n] = 0;
  info->length = static_cast<int32_t>(n);
  return 0;
}

std::string g_temp_dir;

}  // namespace

const std::string& sessionTempDir(bool make) {
  if (make && g_temp_dir.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qovwork-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) g_temp_dir = made;  // mode 0700
  }
  return g_temp_dir;
}

void endSessionFiles() {
  pending().clear();
  std::vector<std::string> temporary;
  forEachFileref([&](const Fileref& f) {
    if (f.temporary) temporary.push_back(f.name);
  });
  for (const std::string& n : temporary) deassignFileref(n);
  if (!g_temp_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_temp_dir, ec);
    g_temp_dir.clear();
  }
}

// engine: 8 characters ("DISK    ", "CATALOG "); text: the description ("TEMPFILE", or
// empty). A blank fileref gets a name chosen here.
int32_t xxrpars(const char* engine, const char* text, int32_t length, char* fileref) {
  if (failCallHere()) return kFailCall;
  if (!engine || !fileref) return qov::kFilerefBad;
  const std::string e = trimmed(engine, 8), spec = text ? trimmed(text, length) : std::string();
  PendingSpec p;
  if (e == "CATALOG") p.engine = FileEngine::Catalog;
  else if (e != "DISK" && !e.empty()) return qov::kFilerefBad;
  if (spec == "TEMPFILE") {
    if (p.engine != FileEngine::Disk) return qov::kFilerefBad;
    p.temporary = true;
  } else if (!spec.empty()) {
    return qov::kFilerefBad;
  }
  std::string name = trimmed(fileref, 8);
  if (name.empty()) {
    name = chooseName();
    writeName(fileref, 8, name);
  }
  pending()[name] = p;
  return 0;
}

// The assignment an xxrpars prepared: its engine, and for TEMPFILE a new private file.
static int32_t assignPending(const std::string& name, const PendingSpec& spec, const char* path, int32_t path_length) {
  Fileref f{name, spec.engine, std::string(path, static_cast<size_t>(path_length)), false};
  if (spec.temporary) {
    // The file is made here, new and private, so that no one else's file can stand in.
    if (f.path.find('/') != std::string::npos || f.path == "." || f.path == "..") return qov::kFilerefBad;
    const std::string& dir = sessionTempDir(true);
    if (dir.empty()) return qov::kFileOpenFailed;
    f.path = dir + "/" + f.path;
    int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return qov::kFileOpenFailed;
    ::close(fd);
    f.temporary = true;
  }
  bindFileref(std::move(f));
  return 0;
}

bool assignWithSpec(char* fileref, int32_t length, const char* path, int32_t path_length, int32_t* status) {
  if (!fileref || length < 8 || !path || path_length <= 0) return false;
  const std::string name = trimmed(fileref, length);
  auto it = pending().find(name);
  if (name.empty() || it == pending().end()) return false;
  const PendingSpec spec = it->second;
  pending().erase(it);
  *status = assignPending(name, spec, path, path_length);
  return true;
}

// member: the 8-character fileref; info: a FilerefInfo.
int32_t filerefInfo(void* member, int32_t item, void* info) {
  if (failCallHere()) return kFailCall;
  auto* out = static_cast<qov::FilerefInfo*>(info);
  const char* name = static_cast<const char*>(member);
  const Fileref* f = name ? findFileref(std::string_view(name, strnlen(name, 8))) : nullptr;
  if (!f) return qov::kFilerefUnknown;
  switch (item) {
    case qov::kInfoEngine:
      return answer(out, f->engine == FileEngine::Catalog ? "CATALOG " : "DISK    ");
    case qov::kInfoDirectory: {
      struct stat st{};
      const bool dir = f->engine == FileEngine::Disk && ::stat(f->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (int32_t rc = answer(out, dir ? f->path : std::string()); rc < 0) return rc;
      out->flags = dir ? qov::kInfoIsDirectory : 0;
      return 0;
    }
    case qov::kInfoPhysicalName:
      // No buffer: the host's own text, valid while the fileref is assigned.
      if (out && !out->buffer) {
        out->buffer = const_cast<char*>(f->path.c_str());
        out->length = static_cast<int32_t>(f->path.size());
        return 0;
      }
      return answer(out, f->path);
    default:
      return qov::kInfoUnknownItem;
  }
}

// The physical name: directory/name.extension (the extension's trailing blanks dropped; no
// dot without one).
int32_t xxname(const char* name, int32_t name_length, const char* extension, const char* directory,
               int32_t directory_length, char* out, int32_t capacity, int32_t* out_length) {
  if (failCallHere()) return kFailCall;
  if (!name || name_length < 0 || !out || capacity <= 0) return qov::kFilerefBad;
  std::string s;
  if (directory && directory_length > 0) {
    s.assign(directory, static_cast<size_t>(directory_length));
    if (s.back() != '/') s += '/';
  }
  s.append(name, static_cast<size_t>(name_length));
  std::string ext = extension ? std::string(extension, strnlen(extension, 8)) : std::string();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (!ext.empty()) s += "." + ext;
  if (s.size() + 1 > static_cast<size_t>(capacity)) return qov::kFilerefBad;
  std::memcpy(out, s.c_str(), s.size() + 1);
  if (out_length) *out_length = static_cast<int32_t>(s.size());
  return 0;
}

namespace {
const Provider provideFileServices([](SlotTable& t) {
  MH_PROVIDE(t, xxrpars);
  MH_PROVIDE(t, xxname);
});
}  // namespace

}  // namespace mh
