// Image and temporary file names: tempName (a host-assigned fileref to a new file with a
// unique name in the session's temporary space), the image-name counters, the full image
// file name in the destination's path, library catalog or web output, and the writeability
// test. Every name is built in the caller's 1024-byte buffers, never in the string store.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/files.h"
#include "host/services.h"
#include "xob/views/render.h"

namespace xob::views {
namespace {

using qov::pblk;

// The largest int32_t. A counter that has reached it cannot be advanced, since current + 1 in
// imageIndex would overflow.
constexpr int32_t kIndexLimit = 2147483647;

// A private scanner released on every path.
struct ScannerGuard {
  qov::PrivateScanner* s = nullptr;
  ~ScannerGuard() {
    // s stays null until xtrakcp has delivered a scanner, so an early return before that point
    // releases nothing.
    if (s) xtrakdp(s);
  }
};

// A null object answers kNotFound like a failed read, so callers can pass a view's output without
// testing it first.
int32_t readAttr(qov::HostObject* o, pblk* v) {
  return o ? qov::getAttributes(o, 1, v) : qov::kNotFound;
}

// A text attribute of o: pointer and length (empty when absent).
void textAttr(qov::HostObject* o, int16_t atom, const char** text, int32_t* length) {
  pblk v = qov::pbString(atom, nullptr, 0);
  *text = nullptr;
  *length = 0;
  if (readAttr(o, &v) < 0) return;
  // The request asks for a string, yet the answer may come back as any of three text types, each
  // keeping its length elsewhere: in the count, in the terminating NUL, or in the store key. The
  // text is not copied; the caller gets a pointer to it.
  if (v.type == qov::PBT_STRING || v.type == qov::PBT_CSTRING) {
    *text = v.type == qov::PBT_STRING ? v.tail.text : v.value.cs;
    *length = v.type == qov::PBT_STRING ? v.value.n.count : (v.value.cs ? wzstlen(v.value.cs) : 0);
  } else if (v.type == qov::PBT_SKEY && v.value.skey) {
    *text = v.value.skey->text;
    *length = v.value.skey->length;
  }
}

int32_t intAttr(qov::HostObject* o, int16_t atom) {
  // A missing object, a failed read and a value that is not an integer all give 0, which
  // fullImageName treats as "no kind".
  pblk v = qov::pbInt32(atom, 0);
  if (readAttr(o, &v) < 0) return 0;
  return v.type == qov::PBT_INT32 ? v.value.i32 : v.type == qov::PBT_INT16 ? v.value.i16 : 0;
}

// Lengths are compared first, then only ASCII letters are folded, independent of the locale:
// "_webout" matches "_WEBOUT", but "_WEBOUT1" does not.
bool sameNoCase(const char* a, int32_t n, const char* b) {
  int32_t m = wzstlen(b);
  if (n != m) return false;
  for (int32_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Fills a fixed 8-byte field, padded with blanks and without a terminating NUL. "png" becomes
// "png" and five blanks, longer text is cut at 8 bytes, and a negative length copies nothing.
void blankField(char* field, const char* text, int32_t length) {
  std::memset(field, ' ', 8);
  if (text) std::memcpy(field, text, static_cast<size_t>(length < 8 ? (length < 0 ? 0 : length) : 8));
}

}  // namespace

bool isVectorFormat(std::string_view format, std::string_view set) {
  if (format.size() != 3) return false;
  // Steps from one comma-separated entry to the next. For "SVG" in "PDF,PCL,SVG,EMF" it tries
  // positions 0, 4 and 8 and matches at 8, where a comma follows. An entry longer than three
  // characters cannot match on its first three, because a comma or the end must come next. The
  // comparison is case-sensitive.
  for (size_t at = 0; at + 3 <= set.size(); at = set.find(',', at) == std::string_view::npos ? set.size() : set.find(',', at) + 1)
    if (set.substr(at, 3) == format && (at + 3 == set.size() || set[at + 3] == ',')) return true;
  return false;
}

// Hands out the number kept for this name and stores the next one. The first request for a name
// gives 0, the following ones 1, 2 and so on. The counter moves on here, so a caller that fails
// later has still used up its number.
int32_t imageIndex(const ImageNameView& v, const char* name, int32_t length, int32_t* index) {
  *index = 0;
  qov::HostObject* counters = v.gopts ? v.gopts->name_counters : nullptr;
  if (!counters) return qov::kNotFound;
  pblk get[2] = {qov::pbString(qov::A_KEY, name, length), qov::pbInt32(qov::A_VALUE, 0)};
  int32_t found = wobmth(counters, nullptr, qov::M_GET, 2, get);
  // A name that is not in the collection yet, or whose value is not a 32-bit integer, starts at 0.
  const int32_t current = found >= 0 && get[1].type == qov::PBT_INT32 ? get[1].value.i32 : 0;
  if (current == kIndexLimit) {
    wrmksub(2, "xob/mrkstgv", 11, "5233", 4);
    return kCounterLimit;
  }
  *index = current;
  pblk add[2] = {qov::pbString(qov::A_KEY, name, length), qov::pbInt32(qov::A_VALUE, current + 1)};
  return wobmth(counters, nullptr, qov::M_ADD, 2, add);
}

int32_t fullImageName(const ImageNameView& v, qov::Skey base, char* name, int32_t* name_length,
                      const char* extension, int32_t extension_length, char* file, int32_t* file_length,
                      qov::Skey* catalog_fileref) {
  *name_length = 0;
  *file_length = 0;
  file[0] = 0;
  // 1. The base name, copied into the caller's buffer (the store's text is never changed).
  const char* b = nullptr;
  // An image name from the options takes precedence over base. With neither, the name stays empty
  // and only the index can fill it.
  int32_t blen = 0;
  if (v.gopts && v.gopts->imagename_len > 0 && v.gopts->imagename) {
    b = v.gopts->imagename;
    blen = v.gopts->imagename_len;
  } else if (base) {
    if (int32_t rc = yrdgstr(v.strings, base, &b, &blen); rc < 0) return rc;
  }
  // The 12 bytes kept back hold the index, at most 10 digits, and the terminating NUL.
  if (blen > kNameCapacity - 12) blen = kNameCapacity - 12;
  if (blen > 0) std::memcpy(name, b, static_cast<size_t>(blen));
  name[blen] = 0;
  // 2. The image path and its kind.
  const char* path = nullptr;
  int32_t plen = 0;
  // The path and its kind are read as a pair: 1012 goes with 1882, and only when that path is
  // empty does 1870 with 1880 replace both.
  textAttr(v.output, 1012, &path, &plen);
  int32_t kind = intAttr(v.output, 1882);
  if (plen == 0) {
    textAttr(v.output, 1870, &path, &plen);
    kind = intAttr(v.output, 1880);
  }
  char dir[kNameCapacity];
  int32_t dlen = 0;
  bool web = false;
  // The copy needs room for a NUL, so a path of kNameCapacity bytes or more is not taken over and
  // the name is built without a directory.
  if (plen > 0 && plen < kNameCapacity) {
    std::memcpy(dir, path, static_cast<size_t>(plen));
    dlen = plen;
  }
  dir[dlen] = 0;
  // 3. A fileref path: web output, or the fileref's directory.
  if (kind == 526 && dlen > 0) {
    if (sameNoCase(dir, dlen, "_WEBOUT")) {
      web = true;
      // The flag is written through the pointer into the view's own flags, so the view knows
      // afterwards that its image goes to web output.
      if (v.flags) *v.flags |= kViewWebOutput;
    } else {
      char ref[8];
      // The fileref must be copied out of dir first, because dir is also the buffer in which
      // xxrinfo returns the directory.
      blankField(ref, dir, dlen);
      qov::FilerefInfo info{dir, kNameCapacity, 0, 0, 0};
      if (int32_t rc = xxrinfo(ref, 0, qov::currentEnv(), qov::kInfoDirectory, 0, &info); rc < 0) return rc;
      if (info.flags & qov::kInfoIsDirectory) {
        dlen = info.length;
      } else {
        // A fileref that does not stand for a directory is not an error: the path is dropped after
        // a message and the name is built without it.
        xpmlog(580, 715, dlen, dir);
        dlen = 0;
      }
    }
  }
  // 4. Every character but an ASCII letter, a digit or "_" becomes "_", so that no path
  // separator, dot or quote of the name reaches the file name or the markup.
  bool replaced = false;
  // Works byte by byte and keeps the length: "a b.c" becomes "a_b_c", and a two-byte UTF-8 letter
  // becomes two underscores.
  for (int32_t i = 0; i < blen; ++i) {
    char c = name[i];
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!keep) {
      name[i] = '_';
      replaced = true;
    }
  }
  if (replaced) xpmlog(580, 600, blen, name);
  // 5. The index.
  int32_t index = 0;
  // The index is taken after the replacement, so names that become equal share one counter. "a.b"
  // and "a_b" both count as "a_b" and end up as "a_b" and "a_b1".
  if (int32_t rc = imageIndex(v, name, blen, &index); rc < 0) return rc;
  *name_length = blen;
  // Index 0 adds nothing, so the first image keeps the plain name; "Plot" with index 3 becomes
  // "Plot3".
  if (index > 0) *name_length = blen + xpsstr(name + blen, kNameCapacity - blen, "%d", index);
  // 6. The extension.
  char ext[16] = {0};
  if (v.gopts && v.gopts->grf) {
    std::memcpy(ext, "grf", 3);
  } else {
    // At most 8 characters are taken, in lower case. The rest of ext is zero, so it stays
    // terminated for the string calls below.
    int32_t n = extension_length < 8 ? extension_length : 8;
    for (int32_t i = 0; i < n; ++i) {
      char c = extension[i];
      ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    if (v.gopts && v.gopts->short_ext) {
      // The four bytes copied include the NUL, which for "tiff" overwrites the last letter and
      // leaves "tif".
      if (std::strcmp(ext, "ps") == 0) std::memcpy(ext, "psl", 4);
      else if (std::strcmp(ext, "tiff") == 0) std::memcpy(ext, "tif", 4);
    }
  }
  char ext8[8];
  blankField(ext8, ext, wzstlen(ext));
  // 7. A library catalog: LIB.CAT.NAME.EXT through the fileref STGIMGCT.
  if (kind == 1866) {
    char entry[kNameCapacity];
    const int32_t n = wzstlen(ext);
    // The 3 covers two dots and the NUL. With "WORK.IMG", "plot1" and "png" the entry is
    // "WORK.IMG.PLOT1.PNG", and 8 + 5 + 3 + 3 = 19 bytes are needed.
    if (dlen + *name_length + n + 3 > kNameCapacity) return kNoWriteablePlace;
    int32_t e = 0;
    std::memcpy(entry, dir, static_cast<size_t>(dlen));
    e = dlen;
    entry[e++] = '.';
    std::memcpy(entry + e, name, static_cast<size_t>(*name_length));
    e += *name_length;
    entry[e++] = '.';
    std::memcpy(entry + e, ext, static_cast<size_t>(n));
    e += n;
    entry[e] = 0;
    wzstrup(entry, e);
    char ref[9] = "STGIMGCT";
    if (int32_t rc = xxrpars("CATALOG ", "", 0, ref); rc < 0) return rc;
    if (int32_t rc = xxrasgn(ref, 8, entry, e); rc < 0) return rc;
    if (catalog_fileref) *catalog_fileref = yrdtxt("STGIMGCT");
    // The catalog is not a directory on disk, so xxname in step 8 must not receive it.
    dlen = 0;
  }
  // 8. The file name.
  if (web) {
    // For web output the file is the fileref name itself, without image name or extension; the
    // caller still gets the indexed name in name.
    std::memcpy(file, dir, static_cast<size_t>(dlen));
    file[dlen] = 0;
    *file_length = dlen;
    return 0;
  }
  if (int32_t rc = xxname(name, *name_length, ext8, dlen > 0 ? dir : nullptr, dlen, file, kNameCapacity, file_length);
      rc < 0)
    return rc;
  // 9. Writeability, then once more in the current directory.
  if (kind == 0 || kind == 527 || kind == 526) {
    // Only these kinds are probed; a catalog entry, for one, returns without a test. The second
    // attempt is made only if a directory was used, since otherwise it would build the same name
    // again.
    if (isFileNameWriteable(file, *file_length) == 0) return 0;
    if (dlen > 0) {
      xpmlog(580, 715, dlen, dir);
      if (int32_t rc = xxname(name, *name_length, ext8, nullptr, 0, file, kNameCapacity, file_length); rc < 0)
        return rc;
      if (isFileNameWriteable(file, *file_length) == 0) return 0;
    }
    wrmksub(1, file, *file_length);
    return kNoWriteablePlace;
  }
  return 0;
}

}  // namespace xob::views

using xob::views::kNameCapacity;

namespace {
// view_data must point to a StatGraphViewData. The result borrows the view's options, strings and
// output, and points at its flags so that fullImageName can change them.
xob::views::ImageNameView namesOf(void* view_data) {
  auto* v = static_cast<xob::views::StatGraphViewData*>(view_data);
  return {v->host.octx ? v->host.octx->gopts : nullptr, v->host.strings, v->host.output, &v->flags};
}
}  // namespace

int32_t getImageIndex(void* view_data, const char* name, int32_t length, void*, int32_t* index) {
  return xob::views::imageIndex(namesOf(view_data), name, length, index);
}

int32_t getFullImageName(void* view_data, qov::Skey base, char* name, int32_t* name_length, const char* extension,
                         int32_t extension_length, char* file, int32_t* file_length, qov::Skey* catalog_fileref) {
  return xob::views::fullImageName(namesOf(view_data), base, name, name_length, extension, extension_length, file,
                                   file_length, catalog_fileref);
}

// On success the caller owns the fileref and must deassign it, as renderGraph does through
// TempGuard. The fileref field is 8 bytes, blank-padded, with no NUL.
int32_t tempName(void* owner, const char* extension, int32_t extension_length, xob::views::TempFileName* name,
                 char* fileref) {
  (void)owner;
  name->text = nullptr;
  name->length = 0;
  char ext8[8];
  std::memset(ext8, ' ', 8);
  if (extension && extension_length > 0)
    std::memcpy(ext8, extension, static_cast<size_t>(extension_length < 8 ? extension_length : 8));
  std::memset(fileref, ' ', 8);
  // A unique name: the identifier's 32 hexadecimal digits, the first one replaced by "_".
  uint8_t id[16];
  char text[40];
  int32_t rc = wzuuicr(id);
  // The mask keeps the sign bit and the low 22 bits, so a status whose kept bits equal 0x202e is
  // accepted like 0 and its identifier is used.
  if (rc != 0 && (rc & 0x803fffff) != 0x202e) {
    wrmksub(1, "tempName(): wzuuicr() failed", 28);
    return xob::views::kTempNameFailed;
  }
  if (wzuuits(id, text, sizeof text) < 0) {
    wrmksub(1, "tempName(): wzuuits() failed", 28);
    return xob::views::kTempNameFailed;
  }
  char unique[33];
  int32_t u = 0;
  // Drops the hyphens of the 36-character text form, which leaves 32 digits. The count is checked
  // below because xxname is told that the name has 32 characters.
  for (int32_t i = 0; text[i] && u < 32; ++i)
    if (text[i] != '-') unique[u++] = text[i];
  unique[u] = 0;
  if (u != 32) {
    wrmksub(1, "tempName(): wzuuits() failed", 28);
    return xob::views::kTempNameFailed;
  }
  // The name can then not start with a digit: "3f2a..." becomes "_f2a...".
  unique[0] = '_';
  char physical[kNameCapacity];
  int32_t plen = 0;
  if (int32_t r = xxname(unique, 32, ext8, nullptr, 0, physical, kNameCapacity, &plen); r < 0) return r;
  // The file description "TEMPFILE" of the engine DISK, read through a private scanner.
  xob::views::ScannerGuard scanner;
  if (xtrakcp(qov::gcb()->current_task, &scanner.s) < 0 || !scanner.s) {
    // Cleared so that the guard does not release a scanner whose creation reported a failure.
    scanner.s = nullptr;
    wrmksub(1, "tempName(): xtrakcp() failed", 28);
    return xob::views::kTempNameFailed;
  }
  if (xttpshi(scanner.s) < 0) {
    wrmksub(1, "tempName(): xttpshi() failed", 28);
    return xob::views::kTempNameFailed;
  }
  if (int32_t r = xttpsh(scanner.s, "TEMPFILE", 8); r < 0) return r;
  if (int32_t r = xttknx(scanner.s); r < 0) return r;
  const qov::ParserToken* token = scanner.s->token;
  if (!token || !token->value) return xob::views::kTempNameFailed;
  if (int32_t r = xxrpars("DISK    ", token->value, wzstlen(token->value), fileref); r < 0) return r;
  if (int32_t r = xxrasgn(fileref, 8, physical, plen); r < 0) return r;
  // No buffer is supplied; the text handed to the caller is the one xxrinfo points info.buffer to,
  // not a copy made here.
  qov::FilerefInfo info{nullptr, 0, 0, 0, 0};
  rc = xxrinfo(fileref, 0, qov::currentEnv(), qov::kInfoPhysicalName, 0, &info);
  if (rc < 0) {
    // The file goes with its fileref: a name that cannot be read back releases both.
    xxrdasg(fileref, 8);
    std::memset(fileref, ' ', 8);
    return rc;
  }
  name->text = info.buffer;
  name->length = static_cast<int16_t>(info.length);
  return rc;
}

// Answers 0 when the file can be opened for output and a negative status when not, so callers
// compare with 0. The test assigns a temporary fileref, opens it in probe mode, closes it and
// deassigns it again.
int32_t isFileNameWriteable(const char* file, int32_t length) {
  char ref[8];
  std::memset(ref, ' ', 8);
  if (int32_t rc = xxrasgn(ref, 8, file, length); rc < 0) return rc;
  qov::FileOpenParams p{};
  p.kind = qov::kOpenOutputKind;
  p.output = qov::kOpenOutputMode;
  p.param = qov::kOpenProbe;
  void* handle = nullptr;
  int32_t rc = xxropen(&handle, ref, qov::currentEnv(), &p);
  if (rc >= 0 && handle) {
    int32_t c = xxclose(handle);
    // The close status counts only if the open gave exactly 0; an earlier failure or warning is
    // kept.
    if (rc == 0) rc = c;
  }
  // Runs after a failed open too, so the fileref does not remain assigned. A negative open or
  // close status outranks a failed deassignment, and positive statuses become 0.
  int32_t d = xxrdasg(ref, 8);
  return rc < 0 ? rc : d < 0 ? d : 0;
}
