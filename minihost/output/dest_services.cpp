// The services the destination views call besides the object system's: encoding ids by
// name, a path's file part, whether a fileref's file exists, and the hold on fileref
// deassignment.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "host/encodings.h"
#include "host/files.h"
#include "host/gcb.h"
#include "host/status.h"
#include "minihost/files/filerefs.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

namespace {
constexpr int32_t kUnknownEncoding = qov::st(0x80fe00f0);  // no encoding of that name
constexpr int32_t kShortBuffer = qov::st(0x80fe00f1);      // a result does not fit its buffer

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

int holds = 0;
}  // namespace

// Names as the session options give them; "utf8" and "latin-1" are their other spellings.
int32_t wztxcei(const char* name, int32_t length, int32_t* id) {
  std::string_view n(name ? name : "", name && length > 0 ? static_cast<size_t>(length) : 0);
  while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  for (const qov::EncodingRow& r : qov::kEncodings)
    if (sameNoCase(n, r.name)) return *id = r.id, 0;
  if (sameNoCase(n, "utf8")) return *id = qov::kEncodingUtf8, 0;
  if (sameNoCase(n, "latin-1") || sameNoCase(n, "iso-8859-1")) return *id = qov::kEncodingLatin1, 0;
  *id = 0;
  return kUnknownEncoding;
}

int32_t wztxgcei() {
  const qov::EncodingDesc* e = Session::current().gcb()->encoding;
  return e ? e->id : qov::kEncodingUtf8;
}

int32_t xxname2(const char* path, int32_t length, char* file, int32_t file_capacity, int32_t* file_length,
                char* directory, int32_t directory_capacity, int32_t* directory_length) {
  std::string_view p(path ? path : "", path && length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = p.rfind('/');
  const std::string_view f = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const std::string_view d = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
  if (static_cast<int32_t>(f.size()) + 1 > file_capacity || static_cast<int32_t>(d.size()) + 1 > directory_capacity)
    return kShortBuffer;
  if (!f.empty()) std::memcpy(file, f.data(), f.size());
  file[f.size()] = 0;
  if (!d.empty()) std::memcpy(directory, d.data(), d.size());  // a bare name has no directory
  directory[d.size()] = 0;
  *file_length = static_cast<int32_t>(f.size());
  *directory_length = static_cast<int32_t>(d.size());
  return 0;
}

int32_t xxrexsp(const char* fileref, int32_t length) {
  const Fileref* f = fileref ? findFileref(std::string_view(fileref, strnlen(fileref, length > 0 ? length : 8))) : nullptr;
  struct stat st {};
  return f && f->engine == FileEngine::Disk && ::stat(f->path.c_str(), &st) == 0 ? 0 : qov::kFilerefUnknown;
}

void wrholds(int32_t hold) { holds = hold ? holds + 1 : (holds > 0 ? holds - 1 : 0); }

namespace {
const Provider provideDestinationServices([](SlotTable& t) {
  MH_PROVIDE(t, wztxcei);
  MH_PROVIDE(t, wztxgcei);
  MH_PROVIDE(t, xxname2);
  MH_PROVIDE(t, xxrexsp);
  MH_PROVIDE(t, wrholds);
});
}  // namespace

}  // namespace mh
