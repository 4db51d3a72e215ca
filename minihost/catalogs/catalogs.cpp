// Catalogs on disk. Names become file names only through an encoding that keeps A-Z, 0-9
// and "_" and writes every other byte as %XX, so no name yields a separator or "..", and
// every path is checked to stay inside its library. A member being written (or updated in
// place) goes to a temporary file that is renamed into place when it is closed. Member files
// of version 2 carry the member's description; version 1 files are still read.
#include "minihost/catalogs/catalogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/catalog.h"
#include "minihost/log.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace fs = std::filesystem;

namespace mh {

namespace {

constexpr char kMagic[] = "QOVMEMBER2\n";
constexpr char kMagicV1[] = "QOVMEMBER1\n";
constexpr size_t kMagicLength = sizeof kMagic - 1;

struct Catalog {
  fs::path dir;
  // The member file last named: a macro's calls open its member again and again.
  char memo_key[40] = {};
  size_t memo_length = 0;
  fs::path memo_file;
};

// A member open for reading, writing (created) or updating (records rewritten in place).
struct OpenMember {
  Catalog* catalog;
  std::string file;  // the member file's path (a string: a reused member keeps its capacity)
  bool writing;
  std::vector<std::string> records;
  size_t next = 0;
  char type[8];
  bool updating = false;
  qov::MemberDescription description{};
  size_t slot = 0;  // index in the list of open members
  bool memory_only = false;
  // A member opened for reading shares the records of the cached file instead.
  std::shared_ptr<const std::vector<std::string>> shared;
  int64_t largest = -1;  // the largest of the shared records (-1: not known)
  const std::vector<std::string>& recs() const { return shared ? *shared : records; }
};
struct MemoryMember {
  std::vector<std::string> records;
  qov::MemberDescription description{};
};

// A member file as last read, with what identifies that version of the file.
struct CachedMember {
  struct stat st {};
  uint64_t checked = 0;  // the statement in which st was last compared with the file
  std::shared_ptr<const std::vector<std::string>> records;
  int64_t largest = 0;
  qov::MemberDescription description{};
};

struct Directory {
  std::vector<qov::DirectoryEntry> entries;
  size_t next = 0;
};

struct State {
  Session* owner = nullptr;
  std::map<std::string, fs::path> libraries;
  fs::path work;
  std::vector<std::unique_ptr<Catalog>> catalogs;
  std::vector<std::unique_ptr<OpenMember>> members;
  std::unordered_set<const void*> member_handles;  // the open members, found at once
  std::vector<std::unique_ptr<OpenMember>> spare_members;  // closed, kept for the next opens
  std::vector<std::unordered_set<const void*>::node_type> spare_handles;
  std::map<fs::path, MemoryMember> memory;          // members kept in memory only
  std::unordered_map<std::string, CachedMember> read_cache;  // members read from disk
  std::vector<std::unique_ptr<Directory>> directories;
  int64_t fail_at = 0;
  int32_t fail_status = 0;
  std::string fail_service;  // empty: any catalog call counts
};

State& state() {
  static State s;
  if (Session::active() && s.owner != &Session::current()) {
    s = State{};
    s.owner = &Session::current();
    // WORK and every handle go with the session.
    Session::current().globalPool().onRelease([] {
      State& st = state();
      st.members.clear();
      st.member_handles.clear();
      st.spare_members.clear();
      st.spare_handles.clear();
      st.directories.clear();
      st.catalogs.clear();
      std::error_code ec;
      st.read_cache.clear();
      if (!st.work.empty()) fs::remove_all(st.work, ec);
      st.work.clear();
      st.libraries.clear();
      st.owner = nullptr;
    });
  }
  return s;
}

// A failure injected by a test into this call of service, else 0.
int32_t injected(const char* service, State& s = state()) {
  if (s.fail_at <= 0 || (!s.fail_service.empty() && s.fail_service != service)) return 0;
  return --s.fail_at == 0 ? s.fail_status : 0;
}

std::string trimmed(const char* text, size_t n) {
  std::string s(text, strnlen(text, n));
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// Upper case; A-Z, 0-9 and "_" kept, every other byte %XX. Empty stays empty.
std::string encode(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The inverse of encode; false for a text that encode cannot have produced.
bool decode(const std::string& text, std::string* out) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return false;
    *out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
    i += 2;
  }
  return !out->empty();
}

bool inside(const fs::path& base, const fs::path& p) {
  fs::path b = base.lexically_normal(), q = p.lexically_normal();
  auto [bi, qi] = std::mismatch(b.begin(), b.end(), q.begin(), q.end());
  return bi == b.end() && q != b;
}

fs::path workDirectory() {
  State& s = state();
  if (s.work.empty()) {
    std::string templ = (fs::temp_directory_path() / "qovwork-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return {};  // mkdtemp makes it with mode 0700
    s.work = buf.data();
  }
  return s.work;
}

// The file of a member; *ok false when its name or type is empty. The result stays valid
// until the catalog's next memberFile.
const fs::path& memberFile(Catalog* c, const qov::MemberDescriptor* md, bool* ok) {
  size_t n = md->name.length > 32 ? 32 : md->name.length;
  char key[40];
  std::memcpy(key, md->name.text, n);
  std::memcpy(key + n, md->type, 8);
  if (c->memo_length == n + 8 && !c->memo_file.empty() && std::memcmp(c->memo_key, key, n + 8) == 0) {
    *ok = true;
    return c->memo_file;
  }
  std::string name = trimmed(md->name.text, n);
  std::string type = trimmed(md->type, 8);
  *ok = !name.empty() && !type.empty();
  c->memo_length = 0;
  // Encoded names hold only A-Z, 0-9, _ and %: the file is always directly in the catalog.
  c->memo_file = c->dir / (encode(name) + "." + encode(type));
  if (*ok) {
    std::memcpy(c->memo_key, key, n + 8);
    c->memo_length = n + 8;
  }
  return c->memo_file;
}

OpenMember* writerOf(const fs::path& file) {
  for (auto& m : state().members)
    if (m->writing && fs::path(m->file) == file) return m.get();
  return nullptr;
}

bool knownCatalog(void* handle, State& s = state()) {
  for (auto& c : s.catalogs)
    if (c.get() == handle) return true;
  return false;
}

OpenMember* knownMember(void* handle, State& s = state()) {
  return s.member_handles.count(handle) ? static_cast<OpenMember*>(handle) : nullptr;
}

// Closed members and the handle set's nodes are kept for the next opens (a macro call opens
// its member each time, and each frame of a recursion holds its own), up to kSpareMembers
// of each (as many as the scope pools kept; a kept member is about 500 bytes).
constexpr size_t kSpareMembers = 16384;

std::unique_ptr<OpenMember> takeMember(Catalog* c, const fs::path& file, bool writing, State& s) {
  auto& spare = s.spare_members;
  if (spare.empty()) return std::make_unique<OpenMember>(OpenMember{c, file.native(), writing, {}, 0, {}});
  std::unique_ptr<OpenMember> m = std::move(spare.back());
  spare.pop_back();
  m->catalog = c;
  m->file.assign(file.native());
  m->writing = writing;
  m->next = 0;
  m->updating = false;
  m->description = {};
  m->slot = 0;
  m->memory_only = false;
  m->largest = -1;
  return m;
}

void addHandle(const OpenMember* m, State& s) {
  auto& nodes = s.spare_handles;
  if (nodes.empty()) {
    s.member_handles.insert(m);
    return;
  }
  auto node = std::move(nodes.back());
  nodes.pop_back();
  node.value() = m;
  s.member_handles.insert(std::move(node));
}

void forget(OpenMember* m, State& s = state()) {
  auto& v = s.members;
  auto node = s.member_handles.extract(m);
  if (!node || m->slot >= v.size() || v[m->slot].get() != m) return;
  if (s.spare_handles.size() < kSpareMembers) s.spare_handles.push_back(std::move(node));
  size_t at = m->slot;
  if (at + 1 != v.size()) {
    std::swap(v[at], v.back());
    v[at]->slot = at;
  }
  std::unique_ptr<OpenMember> gone = std::move(v.back());
  v.pop_back();
  if (s.spare_members.size() < kSpareMembers) {
    gone->records.clear();
    gone->shared.reset();
    s.spare_members.push_back(std::move(gone));
  }
}

// Reads a member file; false when it is not a well-formed member. Every length is checked
// against the bytes left in the file before anything is allocated for it.
bool readMember(const fs::path& file, OpenMember* m) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  uint64_t left = fs::file_size(file, ec);
  if (ec) return false;
  char magic[kMagicLength];
  if (left < kMagicLength + 8 || !in.read(magic, sizeof magic)) return false;
  bool v2 = std::memcmp(magic, kMagic, sizeof magic) == 0;
  if (!v2 && std::memcmp(magic, kMagicV1, sizeof magic) != 0) return false;
  if (!in.read(m->type, 8)) return false;
  left -= kMagicLength + 8;
  if (v2) {
    uint16_t n = 0;
    if (left < 2 || !in.read(reinterpret_cast<char*>(&n), 2) || n > 256 || left - 2 < n) return false;
    m->description.length = n;
    if (!in.read(m->description.text, n)) return false;
    left -= 2 + n;
  }
  while (left > 0) {
    uint64_t length = 0;
    if (left < 8 || !in.read(reinterpret_cast<char*>(&length), 8)) return false;
    left -= 8;
    if (length > left) return false;
    std::string r(length, '\0');
    if (!in.read(r.data(), static_cast<std::streamsize>(length))) return false;
    left -= length;
    m->records.push_back(std::move(r));
  }
  return true;
}

// Writes the member's records to a temporary file renamed over its file.
// A member file written, renamed or removed here is read again at its next open.
void forgetCached(const std::string& file) { state().read_cache.erase(file); }

int32_t commitMember(OpenMember* m) {
  fs::path temp(m->file);
  temp += ".tmp" + std::to_string(getpid());
  int32_t rc = 0;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(kMagic, kMagicLength);
    out.write(m->type, 8);
    uint16_t n = m->description.length > 256 ? 256 : m->description.length;
    out.write(reinterpret_cast<const char*>(&n), 2);
    out.write(m->description.text, n);
    for (const std::string& r : m->records) {
      uint64_t length = r.size();
      out.write(reinterpret_cast<const char*>(&length), 8);
      out.write(r.data(), static_cast<std::streamsize>(r.size()));
    }
    out.flush();
    if (!out) rc = qov::kCatalogIo;
  }
  std::error_code ec;
  forgetCached(m->file);
  if (rc == 0) fs::rename(temp, fs::path(m->file), ec);
  if (rc != 0 || ec) {
    fs::remove(temp, ec);
    rc = qov::kCatalogIo;
  }
  return rc;
}

}  // namespace

bool assignLibrary(const std::string& libref, const std::string& directory) {
  std::string key = encode(libref);
  if (key.empty() || key.size() > 8 || key != libref || !fs::is_directory(directory)) return false;
  state().libraries[key] = fs::absolute(directory);
  return true;
}

std::string libraryPath(const std::string& libref) {
  std::string key = encode(libref);
  if (key == "WORK") return workDirectory().string();
  auto it = state().libraries.find(key);
  return it == state().libraries.end() ? std::string() : it->second.string();
}

bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

namespace {
uint64_t statement_epoch = 1;
}  // namespace

void newStatement() { ++statement_epoch; }

// A member opened for reading: the records of the file as last read while the file is the
// same version, else read from disk. A macro member (a macro's calls open it each time) is
// compared with its file once per statement: a write, rename or delete through these
// services drops the cached copy at once, and the next statement sees any other change.
int32_t readThroughCache(const fs::path& file, OpenMember* m, State& s) {
  auto& cache = s.read_cache;
  auto it = cache.find(file.native());
  if (it == cache.end() || it->second.checked != statement_epoch || std::memcmp(m->type, "MACRO   ", 8) != 0) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return qov::kMemberNotFound;
    if (it == cache.end() || !sameVersion(it->second.st, st)) {
      OpenMember read{};
      if (!readMember(file, &read)) return qov::kCatalogIo;
      CachedMember& c = cache[file.native()];
      c.st = st;
      c.records = std::make_shared<const std::vector<std::string>>(std::move(read.records));
      c.description = read.description;
      c.largest = 0;
      for (const std::string& r : *c.records) c.largest = std::max(c.largest, static_cast<int64_t>(r.size()));
      it = cache.find(file.native());
    }
    it->second.checked = statement_epoch;
  }
  if (m->updating) {
    m->records = *it->second.records;
  } else {
    m->shared = it->second.records;
    m->largest = it->second.largest;
  }
  m->description = it->second.description;
  return 0;
}

bool readMembers(const std::string& libref, const std::string& catalog, const std::string& type,
                 std::vector<MemberRecords>* out) {
  std::string root = libraryPath(libref);
  if (root.empty()) return false;
  fs::path dir = fs::path(root) / (encode(catalog) + ".qovcat");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return true;
  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string file = e.path().filename().string();
    size_t dot = file.find('.');
    if (dot == std::string::npos || file.find('.', dot + 1) != std::string::npos) continue;
    std::string name, mtype;
    if (!decode(file.substr(0, dot), &name) || !decode(file.substr(dot + 1), &mtype) || mtype != type) continue;
    found.emplace_back(name, e.path());
  }
  std::sort(found.begin(), found.end());
  for (auto& [name, path] : found) {
    OpenMember m{};
    MemberRecords r{name, {}, {}};
    if (readMember(path, &m)) {
      r.records = std::move(m.records);
      r.description.assign(m.description.text, m.description.length);
    }
    out->push_back(std::move(r));
  }
  return true;
}

void discardMember(void* member) {
  if (OpenMember* m = knownMember(member)) forget(m);
}

void failCatalogCall(const char* service, int64_t n, int32_t status) {
  state().fail_service = service ? service : "";
  state().fail_at = n;
  state().fail_status = status;
}

// ---- services

int32_t ylopen(qov::LibraryDescriptor* lib, void** catalog) {
  if (int32_t rc = injected("ylopen")) return rc;
  if (!lib || !catalog) return qov::kBadCatalogName;
  *catalog = nullptr;
  std::string root = libraryPath(trimmed(lib->libref, 8));
  std::string name = trimmed(lib->catalog.text, lib->catalog.length > 32 ? 32 : lib->catalog.length);
  if (root.empty()) return qov::kMemberNotFound;
  if (name.empty()) return qov::kBadCatalogName;
  fs::path dir = fs::path(root) / (encode(name) + ".qovcat");
  if (!inside(root, dir)) return qov::kBadCatalogName;
  std::error_code ec;
  if (!fs::is_directory(dir)) {
    if (lib->mode != 2) return qov::kMemberNotFound;
    if (!fs::create_directory(dir, ec)) return qov::kCatalogIo;
  }
  state().catalogs.push_back(std::make_unique<Catalog>(Catalog{dir}));
  *catalog = state().catalogs.back().get();
  return 0;
}

int32_t yldopen(void* catalog, const char* type, void** directory) {
  if (int32_t rc = injected("yldopen")) return rc;
  if (!knownCatalog(catalog) || !directory) return qov::kNoCatalog;
  auto* c = static_cast<Catalog*>(catalog);
  std::string want = type ? trimmed(type, 8) : "ALL";
  auto d = std::make_unique<Directory>();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(c->dir, ec)) {
    std::string file = e.path().filename().string();
    // A member file is NAME.TYPE; temporary files of unfinished writes are not members.
    size_t dot = file.find('.');
    if (dot == std::string::npos || file.find('.', dot + 1) != std::string::npos ||
        !e.is_regular_file())
      continue;
    std::string name, mtype;
    if (!decode(file.substr(0, dot), &name) || !decode(file.substr(dot + 1), &mtype)) continue;
    if (want != "ALL" && mtype != want) continue;
    qov::DirectoryEntry entry{};
    entry.name.length = static_cast<uint16_t>(std::min<size_t>(32, name.size()));
    std::memset(entry.name.text, ' ', 32);
    std::memcpy(entry.name.text, name.data(), entry.name.length);
    std::memset(entry.type, ' ', 8);
    std::memcpy(entry.type, mtype.data(), std::min<size_t>(8, mtype.size()));
    d->entries.push_back(entry);
  }
  if (ec) return qov::kCatalogIo;
  state().directories.push_back(std::move(d));
  *directory = state().directories.back().get();
  return 0;
}

int32_t yldread(void* directory, qov::DirectoryEntry* entry) {
  if (int32_t rc = injected("yldread")) return rc;
  for (auto& d : state().directories)
    if (d.get() == directory) {
      if (d->next >= d->entries.size()) return qov::kEndOfDirectory;
      *entry = d->entries[d->next++];
      return 0;
    }
  return qov::kNoCatalog;
}

int32_t yldclos(void* directory) {
  if (int32_t rc = injected("yldclos")) return rc;
  auto& v = state().directories;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->get() == directory) {
      v.erase(it);
      return 0;
    }
  return qov::kNoCatalog;
}

int32_t ylmfind(qov::MemberDescriptor* md) {
  if (int32_t rc = injected("ylmfind")) return rc;
  if (!md || !knownCatalog(md->catalog)) return qov::kNoCatalog;
  bool ok = false;
  fs::path file = memberFile(static_cast<Catalog*>(md->catalog), md, &ok);
  if (!ok) return qov::kBadCatalogName;
  md->find_word = 0;
  return state().memory.count(file) || fs::is_regular_file(file) ? 0 : qov::kMemberNotFound;
}

int32_t ylmopen(qov::MemberDescriptor* md, void** handle, int64_t* record_length) {
  State& s = state();
  if (int32_t rc = injected("ylmopen", s)) return rc;
  if (!md || !handle || !knownCatalog(md->catalog, s)) return qov::kNoCatalog;
  *handle = nullptr;
  bool ok = false;
  auto* c = static_cast<Catalog*>(md->catalog);
  const fs::path& file = memberFile(c, md, &ok);
  if (!ok) return qov::kBadCatalogName;
  bool update = md->open_mode == qov::kOpenUpdate;
  std::unique_ptr<OpenMember> m = takeMember(c, file, md->open_mode == 2 || update, s);
  std::memcpy(m->type, md->type, 8);
  m->updating = update;
  if (m->writing && writerOf(file)) return qov::kCatalogInUse;
  auto held = s.memory.find(file);
  if (md->open_mode == 2) {
    m->description.length = md->description_length > 256 ? 256 : md->description_length;
    std::memcpy(m->description.text, md->description, m->description.length);
    m->memory_only = (md->tail[0] & qov::kMemberMemoryOnly) != 0;
  } else if (held != s.memory.end()) {
    m->records = held->second.records;
    m->description = held->second.description;
    m->memory_only = true;
  } else if (int32_t rc = readThroughCache(file, m.get(), s); rc != 0) {
    return rc;
  }
  if (record_length) *record_length = m->recs().empty() ? 0 : static_cast<int64_t>(m->recs()[0].size());
  m->slot = s.members.size();
  addHandle(m.get(), s);
  s.members.push_back(std::move(m));
  *handle = s.members.back().get();
  return 0;
}

// Item 1: the length of the next record (0 at the end); 2 the largest record; 3 the number
// of records; 4 the description into the MemberDescription that value points to.
int32_t ylminfo(void* member, int32_t item, int64_t* value) {
  State& s = state();
  if (int32_t rc = injected("ylminfo", s)) return rc;
  OpenMember* m = knownMember(member, s);
  if (!m || !value) return qov::kNoCatalog;
  switch (item) {
    case qov::kInfoNextLength:
      *value = m->next < m->recs().size() ? static_cast<int64_t>(m->recs()[m->next].size()) : 0;
      return 0;
    case qov::kInfoLargest: {
      if (m->shared && m->largest >= 0) {
        *value = m->largest;
        return 0;
      }
      size_t big = 0;
      for (const std::string& r : m->recs()) big = std::max(big, r.size());
      *value = static_cast<int64_t>(big);
      return 0;
    }
    case qov::kInfoCount: *value = static_cast<int64_t>(m->recs().size()); return 0;
    case qov::kInfoDescription:
      std::memcpy(reinterpret_cast<qov::MemberDescription*>(value), &m->description, sizeof m->description);
      return 0;
    case 10: {  // the member's date: seconds since 1 January 1960
      struct stat st{};
      if (::stat(m->file.c_str(), &st) != 0) return qov::kCatalogIo;
      *value = static_cast<int64_t>(st.st_mtime) + 315619200;
      return 0;
    }
    default: return qov::kUnsupported;
  }
}

// Reads the next record into buffer: 0, or 1 at the end. A record longer than capacity is
// not cut: the read fails and the position stays.
int32_t ylmread(void* member, void* buffer, int64_t capacity, int64_t* length) {
  State& s = state();
  if (int32_t rc = injected("ylmread", s)) return rc;
  OpenMember* m = knownMember(member, s);
  if (!m || (m->writing && !m->updating)) return qov::kNoCatalog;
  if (length) *length = 0;
  if (m->next >= m->recs().size()) return 1;
  const std::string& r = m->recs()[m->next];
  if (static_cast<int64_t>(r.size()) > capacity) return qov::kRecordTooLong;
  ++m->next;
  if (!r.empty()) std::memcpy(buffer, r.data(), r.size());
  if (length) *length = static_cast<int64_t>(r.size());
  return 0;
}

// Appends a record to a member being created; in a member being updated it replaces the
// record at the position (or appends at the end).
int32_t ylmwrit(void* member, const qov::RecordDescriptor* record) {
  if (int32_t rc = injected("ylmwrit")) return rc;
  OpenMember* m = knownMember(member);
  if (!m || !m->writing || !record || record->length < 0) return qov::kNoCatalog;
  std::string r(static_cast<const char*>(record->address), static_cast<size_t>(record->length));
  if (m->updating && m->next < m->records.size()) m->records[m->next] = std::move(r);
  else m->records.push_back(std::move(r));
  if (m->updating) ++m->next;
  return 0;
}

int32_t ylmpoin(void* member, void* position, int32_t whence) {
  if (int32_t rc = injected("ylmpoin")) return rc;
  OpenMember* m = knownMember(member);
  if (!m) return qov::kNoCatalog;
  if (whence == 0 && position) {  // back to a position ylmnote gave
    int64_t at = *static_cast<const int64_t*>(position);
    if (at < 0 || static_cast<size_t>(at) > m->recs().size()) return qov::kNoCatalog;
    m->next = static_cast<size_t>(at);
    return 0;
  }
  m->next = 0;
  return 0;
}

// Renames a member within its catalog in one step, replacing a member of the new name.
int32_t ylmrenm(qov::MemberDescriptor* from, qov::MemberDescriptor* to, int32_t) {
  if (int32_t rc = injected("ylmrenm")) return rc;
  if (!from || !to || !knownCatalog(from->catalog) || from->catalog != to->catalog) return qov::kNoCatalog;
  bool ok1 = false, ok2 = false;
  auto* c = static_cast<Catalog*>(from->catalog);
  fs::path a = memberFile(c, from, &ok1), b = memberFile(c, to, &ok2);
  if (!ok1 || !ok2) return qov::kBadCatalogName;
  if (writerOf(a) || writerOf(b)) return qov::kCatalogInUse;
  if (!fs::is_regular_file(a)) return qov::kMemberNotFound;
  std::error_code ec;
  forgetCached(a.native());
  forgetCached(b.native());
  fs::rename(a, b, ec);
  return ec ? qov::kCatalogIo : 0;
}

// yjcatop: the catalog name (a counted text) of a libref, opened for reading (1) or update
// (8, made when missing).
int32_t yjcatop(qov::EnvCtx*, const char* libref, const qov::CountedText* name, int32_t mode, void** catalog) {
  if (int32_t rc = injected("yjcatop")) return rc;
  if (!libref || !name || !catalog) return qov::kBadCatalogName;
  qov::LibraryDescriptor lib{};
  std::memset(lib.libref, ' ', 8);
  std::memcpy(lib.libref, libref, strnlen(libref, 8));
  lib.catalog.length = name->length > 32 ? 32 : name->length;
  std::memset(lib.catalog.text, ' ', 32);
  std::memcpy(lib.catalog.text, name->text, lib.catalog.length);
  lib.mode = mode == qov::kCatalogUpdate ? 2 : 1;
  return ylopen(&lib, catalog);
}

int32_t yjcatcl(void* catalog) {
  if (int32_t rc = injected("yjcatcl")) return rc;
  auto& v = state().catalogs;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->get() == catalog) {
      for (auto& m : state().members)
        if (m->catalog == catalog) m->catalog = nullptr;
      v.erase(it);
      return 0;
    }
  return qov::kNoCatalog;
}

int32_t ylmclos(void* member) {
  State& s = state();
  OpenMember* m = knownMember(member, s);
  if (!m) return qov::kNoCatalog;
  int32_t rc = injected("ylmclos", s);
  if (m->writing && rc == 0 && m->memory_only) state().memory[fs::path(m->file)] = {m->records, m->description};
  else if (m->writing && rc == 0) rc = commitMember(m);
  forget(m, s);
  return rc;
}

int32_t ylmdel(qov::MemberDescriptor* md) {
  if (int32_t rc = injected("ylmdel")) return rc;
  if (!md || !knownCatalog(md->catalog)) return qov::kNoCatalog;
  bool ok = false;
  fs::path file = memberFile(static_cast<Catalog*>(md->catalog), md, &ok);
  if (!ok) return qov::kBadCatalogName;
  if (writerOf(file)) return qov::kCatalogInUse;
  if (state().memory.erase(file)) return 0;  // a member in memory hides the file
  std::error_code ec;
  forgetCached(file.native());
  if (!fs::remove(file, ec)) return ec ? qov::kCatalogIo : qov::kMemberNotFound;
  return 0;
}

// Item 2: the libref whose folder holds the catalog.
int32_t ylinfo(void* catalog, int32_t item, const char** text, int32_t* length) {
  if (!knownCatalog(catalog) || !text || !length) return qov::kNoCatalog;
  if (item != 2) return qov::kUnsupported;
  const fs::path& dir = static_cast<Catalog*>(catalog)->dir;
  for (const auto& [name, path] : state().libraries) {
    if (dir.parent_path() == path || dir == path) {
      *text = name.c_str();
      *length = static_cast<int32_t>(name.size());
      return 0;
    }
  }
  *text = "";
  *length = 0;
  return qov::kNoCatalog;
}

// A read position is the number of the next record.
int32_t ylmnote(void* member, int64_t* position) {
  if (int32_t rc = injected("ylmnote")) return rc;
  OpenMember* m = knownMember(member);
  if (!m || m->writing || !position) return qov::kNoCatalog;
  *position = static_cast<int64_t>(m->next);
  return 0;
}

namespace {
const Provider provideCatalogs([](SlotTable& t) {
  MH_PROVIDE(t, ylopen);
  MH_PROVIDE(t, yldopen);
  MH_PROVIDE(t, yldread);
  MH_PROVIDE(t, yldclos);
  MH_PROVIDE(t, ylmfind);
  MH_PROVIDE(t, ylmopen);
  MH_PROVIDE(t, ylminfo);
  MH_PROVIDE(t, ylmread);
  MH_PROVIDE(t, ylmwrit);
  MH_PROVIDE(t, ylmclos);
  MH_PROVIDE(t, ylmdel);
  MH_PROVIDE(t, ylinfo);
  MH_PROVIDE(t, ylmnote);
  MH_PROVIDE(t, ylmpoin);
  MH_PROVIDE(t, ylmrenm);
  MH_PROVIDE(t, yjcatop);
  MH_PROVIDE(t, yjcatcl);
});
}  // namespace

}  // namespace mh
