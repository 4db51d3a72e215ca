// The fileref table and its DISK engine, and the file services on it: yxropen opens a
// fileref's file as a record file (one line per record), yxclose closes it, yxrdasg
// removes a binding.
#include "minihost/files/filerefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/files.h"
#include "minihost/failcall.h"
#include "minihost/options.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// The static is built at first use, so other static initializers can already reach it. Map nodes
// stay put, which keeps a pointer from findFileref usable until that binding is erased.
std::map<std::string, Fileref>& table() {
  static std::map<std::string, Fileref> t;
  return t;
}

std::string keyOf(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return upper(name);
}

// Expects the result of keyOf, since lower-case letters fail here. Digits are accepted after the
// first character: "A1" passes and "1A" does not. "#" fails too, which keeps names given to
// assignFileref apart from the ones generated in wxasgn.
bool validName(const std::string& n) {
  if (n.empty() || n.size() > 8) return false;
  for (size_t i = 0; i < n.size(); ++i) {
    char c = n[i];
    bool letter = (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A DISK file opened for writing records.
struct DiskFile {
  // Must stay the first member: wxwrite reads the handle as an ExternalFile, and diskWrite casts
  // that pointer back to DiskFile.
  qov::ExternalFile record;
  std::FILE* stream;
  std::string remove_on_close;  // a probe's file that its open created
};

int32_t diskWrite(qov::ExternalFile* file, const char* text, int32_t length) {
  auto* d = reinterpret_cast<DiskFile*>(file);
  // A negative length is refused before the cast to size_t, which would turn it into a huge count.
  if (!d || !d->stream || length < 0) return qov::kFileWriteFailed;
  // Length 0 writes an empty line. Flushing after the newline makes a full disk show up on this
  // record rather than at close.
  if (std::fwrite(text, 1, static_cast<size_t>(length), d->stream) != static_cast<size_t>(length) ||
      std::fputc('\n', d->stream) == EOF || std::fflush(d->stream) != 0)
    return qov::kFileWriteFailed;
  return 0;
}

constexpr qov::ExternalFileOps kDiskOps{diskWrite};

}  // namespace

bool assignFileref(std::string_view name, std::string_view path) {
  std::string key = keyOf(name);
  if (!validName(key) || path.empty()) return false;
  table()[key] = Fileref{key, FileEngine::Disk, std::string(path)};
  return true;
}

bool assignTemporaryFileref(std::string_view name, std::string_view path) {
  std::string key = keyOf(name);
  // validName would refuse a leading "#", so just the length is checked.
  if (key.empty() || key.size() > 8 || path.empty()) return false;
  table()[key] = Fileref{key, FileEngine::Disk, std::string(path)};
  return true;
}

bool assignFilerefSetting(std::string_view setting) {
  // The first "=" splits, so a path may contain more of them: "A=x=y" binds A to "x=y".
  size_t eq = setting.find('=');
  return eq != std::string_view::npos && assignFileref(setting.substr(0, eq), setting.substr(eq + 1));
}

const Fileref* findFileref(std::string_view name) {
  auto it = table().find(keyOf(name));
  return it == table().end() ? nullptr : &it->second;
}

bool deassignFileref(std::string_view name) {
  auto it = table().find(keyOf(name));
  if (it == table().end()) return false;
  // The file goes first because its path lives in the entry that erase destroys.
  if (it->second.temporary) std::remove(it->second.path.c_str());
  table().erase(it);
  return true;
}

void clearFilerefs() {
  while (!table().empty()) deassignFileref(table().begin()->first);
}

void bindFileref(Fileref f) {
  // Removing the old binding first also deletes its temporary file, which a plain overwrite would
  // leave. The name becomes the key as given, so it must already be trimmed and upper case for
  // findFileref to match it.
  deassignFileref(f.name);
  std::string key = f.name;
  table()[key] = std::move(f);
}

size_t filerefCount() { return table().size(); }

void forEachFileref(const std::function<void(const Fileref&)>& fn) {
  // fn must not remove the binding it is given, as that would invalidate the loop's iterator.
  // dropTemporaryFilerefs collects the names first for the same reason.
  for (const auto& [name, f] : table()) fn(f);
}

void dropTemporaryFilerefs() {
  std::vector<std::string> names;
  for (const auto& [name, f] : table())
    if (name[0] == '#') names.push_back(name);
  for (const std::string& n : names) deassignFileref(n);
}

// Opens the file of an 8-character fileref; *file receives the record. Record output (4242,
// writing) truncates; the output open 0x11012/2 keeps an existing file's bytes, and with the
// parameter word kOpenProbe its close removes a file that the open created.
namespace {
bool g_fail_opens = false;
}
void failOutputOpens(bool on) { g_fail_opens = on; }

int32_t yxropen(void** file, const char* fileref, qov::EnvCtx* env, const qov::FileOpenParams* params) {
  if (!file) return qov::kFileOpenFailed;
  *file = nullptr;
  if (failCallHere() || g_fail_opens) return kFailCall;
  // The name may fill its 8 characters without a terminator, so strnlen bounds the read.
  const Fileref* f = fileref ? findFileref(std::string_view(fileref, strnlen(fileref, 8))) : nullptr;
  if (!f) return qov::kFilerefUnknown;
  // Null params make keep false and pass the next check, so they get the truncating open.
  const bool keep = params && params->kind == qov::kOpenOutputKind && params->output == qov::kOpenOutputMode;
  if (params && !keep && (params->kind != 4242 || params->output != 1)) return qov::kFileOpenFailed;
  if (f->engine != FileEngine::Disk) return qov::kFileOpenFailed;
  if (!keep) {
    std::FILE* stream = std::fopen(f->path.c_str(), "wb");
    if (!stream) return qov::kFileOpenFailed;
    *file = new DiskFile{{&kDiskOps}, stream, {}};
    return 0;
  }
  // O_EXCL tells in one step whether this call made the file. On EEXIST the second open omits
  // O_CREAT and O_TRUNC, so the old bytes stay and created is false, which keeps yxclose from
  // removing a file that was there before.
  bool created = true;
  int fd = ::open(f->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(f->path.c_str(), O_WRONLY | O_CLOEXEC);
  }
  if (fd < 0) return qov::kFileOpenFailed;
  // fdopen does not truncate, whatever its mode string says. On success the stream owns fd; on
  // failure fd is still ours to close.
  std::FILE* stream = ::fdopen(fd, "w");
  if (!stream) {
    ::close(fd);
    return qov::kFileOpenFailed;
  }
  *file = new DiskFile{{&kDiskOps}, stream, created && (params->param & qov::kOpenProbe) ? f->path : std::string()};
  return 0;
}

int32_t yxclose(void* file) {
  auto* d = static_cast<DiskFile*>(file);
  if (!d) return qov::kFileOpenFailed;
  // The fclose result is kept until the end, so a late write error is reported even though the
  // file record is already freed. The handle must not be used again after either outcome.
  int rc = d->stream ? std::fclose(d->stream) : 0;
  if (!d->remove_on_close.empty()) std::remove(d->remove_on_close.c_str());
  delete d;
  return rc == 0 ? 0 : qov::kFileWriteFailed;
}

int32_t yxrdasg(const char* fileref, int32_t length) {
  if (!fileref || length <= 0) return qov::kFilerefUnknown;
  return deassignFileref(std::string_view(fileref, static_cast<size_t>(length))) ? 0 : qov::kFilerefUnknown;
}

// ---- the %COPY file services ----

int32_t wxvalid(const char* name, int32_t length) {
  if (!name || length <= 0) return qov::kFilerefUnknown;
  return validName(keyOf(std::string_view(name, static_cast<size_t>(length)))) ? 0 : qov::kFilerefInvalid;
}

int32_t wxasgn(char* fileref, qov::EnvCtx*, const char*, const char* path, int32_t length, int32_t) {
  if (!fileref || !path || length <= 0) return qov::kFileOpenFailed;
  std::string name = keyOf(std::string_view(fileref, strnlen(fileref, 8)));
  std::string_view p(path, static_cast<size_t>(length));
  if (!name.empty()) return assignFileref(name, p) ? 0 : qov::kFilerefInvalid;
  // A blank fileref gets a generated name, written back to the caller's 8 characters. "#LN" and
  // five digits fill them exactly ("#LN00001"), so no terminator is copied. The loop steps past
  // names still in use.
  static int counter = 0;
  char chosen[16];
  do std::snprintf(chosen, sizeof chosen, "#LN%05d", ++counter % 100000);
  while (findFileref(chosen));
  std::memcpy(fileref, chosen, 8);
  return assignTemporaryFileref(chosen, p) ? 0 : qov::kFileOpenFailed;
}

// Paths are used as written: a relative one is relative to the working folder.
int32_t wxopen(void** file, const char* fileref, qov::EnvCtx* env, const void*) {
  qov::FileOpenParams params{};
  params.kind = 4242;
  params.output = 1;
  return yxropen(file, fileref, env, &params);
}

int32_t wxwrite(void* file, const char* text, int32_t length, int32_t) {
  auto* d = static_cast<qov::ExternalFile*>(file);
  // The call goes through the handle's own ops table, so this function does not depend on the
  // engine.
  return d && d->ops ? d->ops->write(d, text, length) : qov::kFileWriteFailed;
}

int32_t wxclose(void* file) { return yxclose(file); }

int32_t wxdasgn(const char* fileref) {
  return fileref && deassignFileref(std::string_view(fileref, strnlen(fileref, 8))) ? 0 : qov::kFilerefUnknown;
}

namespace {
const Provider provideFiles([](SlotTable& t) {
  MH_PROVIDE(t, yxropen);
  MH_PROVIDE(t, yxclose);
  MH_PROVIDE(t, yxrdasg);
  MH_PROVIDE(t, wxvalid);
  MH_PROVIDE(t, wxasgn);
  MH_PROVIDE(t, wxopen);
  MH_PROVIDE(t, wxwrite);
  MH_PROVIDE(t, wxclose);
  MH_PROVIDE(t, wxdasgn);
});
}  // namespace

}  // namespace mh
