// Folders behind filerefs, for autocall: temporary filerefs (yxrasgn with a blank name),
// yxrexsl, a fileref's directory (yxrdopn, yxdclos), a source member of a directory
// (yxmopen: member NAME is the file `name.qov`, lower case; a name of other characters than
// letters, digits and "_" is not present, so the path stays inside the folder), yxmclos,
// yxrinfo item 3 (the member's path), the line streams over a member (zdinci, zdincr,
// zdinct) and ywobset.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/catalog.h"
#include "host/files.h"
#include "minihost/failcall.h"
#include "minihost/files/filerefs.h"
#include "minihost/options.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

// Serves source files to callers through opaque handles. The usual path is to assign a fileref,
// open its folder, open a member in it, start a stream on the member and read lines, then close
// each handle. A handle is the address of an object owned by one of three tables, and it is looked
// up there before it is used, so an unknown or closed one gives an error code or null. The tables
// are shared by the whole process and stay filled until the handles are closed one by one or
// closeSourceHandles empties them.
struct SourceDirectory {
  std::string path;
};
struct SourceMember {
  std::string path;
  // The struct has no destructor, so whoever removes a member from the table must close this
  // first.
  std::FILE* file;
};
struct SourceStream {
  // Not owned. The member may be closed while the stream still exists, so zdincr looks this
  // pointer up in the member table before following it.
  SourceMember* member;
  // Holds the line last returned; zdincr hands out a pointer into it.
  std::string line;
};

namespace {

constexpr int32_t kEndOfMember = 2049;

struct Handles {
  std::map<void*, std::unique_ptr<SourceDirectory>> directories;
  std::map<void*, std::unique_ptr<SourceMember>> members;
  std::map<void*, std::unique_ptr<SourceStream>> streams;
  // The last number used for a temporary fileref. It keeps rising when handles are closed.
  int temporary = 0;
  int opened = 0;  // members opened so far
};
Handles& handles() {
  static Handles h;
  return h;
}

// Cuts at the first zero byte and then strips blanks at both ends, so both padded and terminated
// names work. Null text or a length of 0 or less gives an empty view; otherwise the view points
// into the caller's buffer.
std::string_view trimmed(const char* text, int32_t length) {
  std::string_view v(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0);
  v = v.substr(0, v.find('\0'));
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

template <typename T>
T* lookup(std::map<void*, std::unique_ptr<T>>& m, void* h) {
  auto it = m.find(h);
  return it == m.end() ? nullptr : it->second.get();
}

}  // namespace

int32_t yxrasgn(char* fileref, int32_t length, const char* path, int32_t path_length) {
  if (failCallHere()) return kFailCall;
  // When assignWithSpec returns true it has dealt with the request, and its code is the answer.
  if (int32_t rc = 0; assignWithSpec(fileref, length, path, path_length, &rc)) return rc;
  // The buffer must hold 8 characters even when it is blank, because a generated name is written
  // back into it.
  if (!fileref || length < 8 || !path || path_length <= 0) return qov::kFileOpenFailed;
  std::string name(trimmed(fileref, length));
  if (name.empty()) {
    // A name no user fileref can take: it begins with "#".
    do {
      char chosen[16];
      // The remainder keeps the number to five digits, so the name is always exactly 8 characters,
      // such as #LN00001, and fills the fileref without a terminator. The loop moves on while a
      // name is taken.
      std::snprintf(chosen, sizeof chosen, "#LN%05d", ++handles().temporary % 100000);
      name = chosen;
    } while (findFileref(name));
    std::memcpy(fileref, name.data(), 8);
    return assignTemporaryFileref(name, std::string_view(path, static_cast<size_t>(path_length))) ? 0 : qov::kFileOpenFailed;
  }
  return assignFileref(name, std::string_view(path, static_cast<size_t>(path_length))) ? 0 : qov::kFileOpenFailed;
}

int32_t yxrexsl(const char* fileref, int32_t length) {
  return findFileref(trimmed(fileref, length)) ? 0 : qov::kFilerefUnknown;
}

int32_t yxrdopn(void** directory, const char* fileref, qov::EnvCtx*) {
  if (!directory) return qov::kFileOpenFailed;
  *directory = nullptr;
  // Up to 8 characters are read here, so a shorter name must be padded with blanks or end in a
  // zero byte.
  const Fileref* f = findFileref(trimmed(fileref, 8));
  if (!f) return qov::kFilerefUnknown;
  struct stat st{};
  if (::stat(f->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return qov::kFileOpenFailed;
  auto d = std::make_unique<SourceDirectory>(SourceDirectory{f->path});
  *directory = d.get();
  // std::move is only a cast and the pointer changes hands inside emplace, so d.get() still gives
  // the address for the key.
  handles().directories.emplace(d.get(), std::move(d));
  return 0;
}

// Members opened from this folder stay usable, since each holds its own path and open file.
int32_t yxdclos(void* directory) {
  return handles().directories.erase(directory) ? 0 : qov::kFileOpenFailed;
}

int32_t yxmopen(void** member, void* directory, const char* name, int32_t length, const char*, const void*) {
  if (!member) return qov::kFileOpenFailed;
  *member = nullptr;
  SourceDirectory* d = lookup(handles().directories, directory);
  if (!d) return qov::kFileOpenFailed;
  std::string_view n = trimmed(name, length);
  if (n.empty() || n.size() > 32) return qov::kMemberNotFound;
  std::string file;
  for (char c : n) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return qov::kMemberNotFound;
    // Adding 32 turns an ASCII capital into its small letter, so member MyMac is looked for as
    // mymac.qov whatever the locale.
    file.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  std::string path = d->path + "/" + file + ".qov";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return qov::kMemberNotFound;
  // Opened in binary mode, so carriage returns can reach zdincr, which drops them itself.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return qov::kFileOpenFailed;
  auto m = std::make_unique<SourceMember>(SourceMember{path, f});
  *member = m.get();
  ++handles().opened;
  handles().members.emplace(m.get(), std::move(m));
  return 0;
}

// Streams on this member stay in their table. zdincr refuses them from now on, and each still
// needs its zdinct.
int32_t yxmclos(void* member) {
  auto& ms = handles().members;
  auto it = ms.find(member);
  if (it == ms.end()) return qov::kFileOpenFailed;
  if (it->second->file) std::fclose(it->second->file);
  ms.erase(it);
  return 0;
}

// Item 3: the 72-byte record {path, its length, flags 0 (variable-length records)}.
int32_t yxrinfo(void* member, int32_t, qov::EnvCtx*, int32_t item, int32_t, void* info) {
  if (item != 3) return filerefInfo(member, item, info);
  SourceMember* m = lookup(handles().members, member);
  if (!m || item != 3 || !info) return qov::kFileOpenFailed;
  std::memset(info, 0, 72);
  const char* text = m->path.c_str();
  auto length = static_cast<int32_t>(m->path.size());
  // Stores the address of the path and not its characters, so the record is good only until the
  // member is closed.
  std::memcpy(info, &text, sizeof text);
  std::memcpy(static_cast<char*>(info) + 8, &length, 4);
  return 0;
}

// A stream has no position of its own. Reading goes on from where the member's file stands, so two
// streams on one member share out its lines between them.
void* zdinci(qov::EnvCtx*, void* member, int32_t, int32_t, int32_t) {
  SourceMember* m = lookup(handles().members, member);
  if (!m) return nullptr;
  auto s = std::make_unique<SourceStream>(SourceStream{m, {}});
  void* h = s.get();
  handles().streams.emplace(h, std::move(s));
  return h;
}

// The next line without its line end; 2049 at the end of the member.
int32_t zdincr(void* stream, const char** text, int32_t* length) {
  SourceStream* s = lookup(handles().streams, stream);
  if (!s || !lookup(handles().members, s->member) || !s->member->file) return qov::kFileOpenFailed;
  s->line.clear();
  int c = 0;
  // Tells an empty line from the end of the file. A file holding A, a blank line and B gives A, an
  // empty text, B and then 2049, even if B has no line end.
  bool any = false;
  while ((c = std::fgetc(s->member->file)) != EOF) {
    any = true;
    if (c == '\n') break;
    s->line.push_back(static_cast<char>(c));
  }
  if (!any) return kEndOfMember;
  if (!s->line.empty() && s->line.back() == '\r') s->line.pop_back();
  *text = s->line.data();
  *length = static_cast<int32_t>(s->line.size());
  return 0;
}

int32_t zdinct(void* stream) { return handles().streams.erase(stream) ? 0 : qov::kFileOpenFailed; }

// The value is passed on as a double, so whole numbers beyond 2 to the 53rd may lose their last
// digits.
int32_t ywobset(const char* name, int64_t value) {
  if (!name || !Session::active()) return qov::kFileOpenFailed;
  Session::current().options().setNumber(name, 0, static_cast<double>(value));
  return 0;
}

int autocallHandlesOpen() {
  const Handles& h = handles();
  return static_cast<int>(h.directories.size() + h.members.size() + h.streams.size());
}

int autocallMembersOpened() { return handles().opened; }

// Clearing the member table would free the objects but leave their files open, so each file is
// closed first. The count of opened members is not reset and goes on from its old value.
void closeSourceHandles() {
  Handles& h = handles();
  h.streams.clear();
  for (auto& [key, m] : h.members)
    if (m->file) std::fclose(m->file);
  h.members.clear();
  h.directories.clear();
  dropTemporaryFilerefs();
}

namespace {
const Provider provideDirectories([](SlotTable& t) {
  MH_PROVIDE(t, yxrasgn);
  MH_PROVIDE(t, yxrexsl);
  MH_PROVIDE(t, yxrdopn);
  MH_PROVIDE(t, yxdclos);
  MH_PROVIDE(t, yxmopen);
  MH_PROVIDE(t, yxmclos);
  MH_PROVIDE(t, yxrinfo);
  MH_PROVIDE(t, zdinci);
  MH_PROVIDE(t, zdincr);
  MH_PROVIDE(t, zdinct);
  MH_PROVIDE(t, ywobset);
});
}  // namespace

}  // namespace mh
