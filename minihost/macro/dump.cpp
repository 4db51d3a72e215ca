// `minihost run FILE --dump-macros`: every MACRO member of WORK.QOVMACR, by name, read back
// through readCompiledMacro and listed: the header's fields (not the compile date) and each
// record with its number, index offset and decoded fields. A damaged member gets 157/905.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/macro_records.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/macro/macro.h"

namespace mh {
int32_t xpmlog(int32_t set, int32_t number, ...);
namespace {

// Answers the reader's questions about a member held in memory: the size of its largest record for
// kInfoLargest, otherwise the number of records. An empty member gives 0 for both.
int32_t info(void* m, int32_t item, int64_t* value) {
  auto* c = static_cast<RecordCursor*>(m);
  size_t big = 0;
  for (const std::string& r : *c->records) big = std::max(big, r.size());
  *value = item == qov::kInfoLargest ? static_cast<int64_t>(big) : static_cast<int64_t>(c->records->size());
  return 0;
}
// Returns 0 with one record, 1 at the end, or -1 when the record is larger than the buffer. The
// cursor moves only once the record is known to fit, so after -1 the same record is still next.
int32_t read(void* m, void* buffer, int64_t capacity, int64_t* length) {
  auto* c = static_cast<RecordCursor*>(m);
  if (c->next >= c->records->size()) return 1;
  const std::string& r = (*c->records)[c->next];
  if (static_cast<int64_t>(r.size()) > capacity) return -1;
  ++c->next;
  std::memcpy(buffer, r.data(), r.size());
  *length = static_cast<int64_t>(r.size());
  return 0;
}
// The memory comes zeroed, and release must be the one to free it, since the two pair calloc with
// free.
void* alloc(void*, int64_t n) { return std::calloc(1, static_cast<size_t>(n)); }
void release(void*, void* p, int64_t) { std::free(p); }
const qov::MacroReader kReader{info, read, alloc, release, nullptr};
}  // namespace

const qov::MacroReader& memoryReader() { return kReader; }

namespace {

template <typename T>
T at(const uint8_t* r, size_t o) {
  // Copying the bytes allows any offset: fields behind a text of variable length need not be
  // aligned for their type.
  T v;
  std::memcpy(&v, r + o, sizeof v);
  return v;
}

// A text as written, bytes outside 0x20-0x7e as \xNN.
std::string shown(const void* p, int64_t n) {
  std::string out = "\"";
  auto* b = static_cast<const uint8_t*>(p);
  for (int64_t i = 0; i < n; ++i) {
    // The quote and the backslash are escaped as well, so the listing is unambiguous: a"b is shown
    // as "a\x22b".
    if (b[i] >= 0x20 && b[i] <= 0x7e && b[i] != '"' && b[i] != '\\') {
      out.push_back(static_cast<char>(b[i]));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b[i]);
      out += hex;
    }
  }
  return out + "\"";
}

// The record's fields; len is its place in the image (its stored length rounded up to 8).
std::string fields(const uint8_t* r, int64_t len) {
  using namespace qov;
  char buf[160];
  // Every record starts with its 4-byte opcode, which decides how the bytes after it are laid out.
  int32_t op = at<int32_t>(r, 0);
  switch (op) {
    case MI_PARM:
      // The name has a fixed place from offset 8 up to the value's length at 40, so the value
      // starts at 44 however short the name is.
      return std::string(r[4] ? "positional " : "keyword ") + "name=" + shown(r + 8, at<uint16_t>(r, 6)) +
             " value=" + shown(r + 44, at<int32_t>(r, 40));
    case MI_TEXT:
    case MI_SOURCE: return "length=" + std::to_string(at<int32_t>(r, 4)) + " " + shown(r + 8, at<int32_t>(r, 4));
    case MI_IF:
      std::snprintf(buf, sizeof buf, "false=%lld ", static_cast<long long>(at<int64_t>(r, 8)));
      return buf + shown(r + 20, at<int32_t>(r, 16));
    case MI_JUMP: return "target=" + std::to_string(at<int64_t>(r, 8));
    case MI_LABEL:
      return "name=" + shown(r + 6, at<uint16_t>(r, 4)) + " instruction=" + std::to_string(at<int64_t>(r, 40));
    case MI_DOITER: {
      int32_t l[4] = {at<int32_t>(r, 16), at<int32_t>(r, 20), at<int32_t>(r, 24), at<int32_t>(r, 28)};
      // The four texts lie end to end from offset 34 with no separators, so each start depends on
      // the lengths before it. Lengths 1, 1, 2 and 0 put them at 34, 35, 36 and 38.
      const uint8_t* t = r + 34;
      std::string s = "exit=" + std::to_string(at<int64_t>(r, 8)) + " loop=" + std::to_string(at<int16_t>(r, 32));
      const char* names[4] = {" var=", " from=", " to=", " by="};
      for (int k = 0; k < 4; ++k) {
        s += names[k] + shown(t, l[k]);
        t += l[k];
      }
      return s;
    }
    case MI_DOWHILE:
    case MI_DOUNTIL:
      return "exit=" + std::to_string(at<int64_t>(r, 8)) + " loop=" + std::to_string(at<int16_t>(r, 20)) + " " +
             shown(r + 22, at<int32_t>(r, 16));
    case MI_DOITEREND:
    case MI_DOWHILEEND:
    case MI_DOUNTILEND: return "loop=" + std::to_string(at<int16_t>(r, 4));
    case MI_LINE:
      return "lines=" + std::to_string(at<int32_t>(r, 4)) + "-" + std::to_string(at<int32_t>(r, 8)) +
             (at<int32_t>(r, 12) ? " gap" : "");
    // One byte between the two texts is skipped, hence 21 and not 20: a value of 3 bytes fills
    // offsets 20 to 22, and the remote text starts at 24.
    case MI_LPUTEND:
      return "value=" + shown(r + 20, at<int32_t>(r, 16)) + " remote=" +
             shown(r + 21 + at<int32_t>(r, 16), at<int32_t>(r, 12)) + " flags=" + std::to_string(at<int32_t>(r, 4)) +
             "," + std::to_string(at<int32_t>(r, 8));
    case MI_END:
    case MI_MSTORECLEAR: return "";
    default:
      // This test must come before the default layout is read, since an 8-byte place has no length
      // at offset 8 and no text at 12.
      if (len <= 8) return "";  // an opcode-only record (its rounded place is 8 bytes)
      return "flag=" + std::to_string(at<int32_t>(r, 4)) + " " + shown(r + 12, at<int32_t>(r, 8));
  }
}

// The name is printed by its length and the stamp as exactly 8 bytes, so neither needs a
// terminating NUL. The source text is listed only when its length is not zero.
void listHeader(std::FILE* out, const qov::CompiledMacro& m) {
  const qov::MacroHeader& h = m.header;
  std::fprintf(out, "MACRO %.*s\n", h.name_length, h.name);
  std::fprintf(out,
               "  header style=%u positional=%d keyword=%d options=0x%X parmbuff=%d store=%d "
               "computed_label=%d mindelimiter=%s stamp=%s exec_param=%d\n",
               h.style, h.positional, h.keyword, h.options, h.parmbuff, h.store, h.computed_label,
               shown(&h.mindelimiter, 1).c_str(), shown(h.release_stamp, 8).c_str(), h.exec_param);
  std::fprintf(out, "  count=%d image=%lld index=%lld largest=%d line_span=%lld%s%s\n", h.count,
               static_cast<long long>(h.image_size), static_cast<long long>(h.index_length), h.largest_plus1 - 1,
               static_cast<long long>(h.line_span), m.source_length ? " source=" : "",
               m.source_length ? shown(m.source_text, m.source_length).c_str() : "");
}

}  // namespace

// Returns 1 if a member could not be read back and 0 otherwise, also when readMembers finds
// nothing to list. One damaged member does not stop the listing of the others.
int dumpMacros(std::FILE* out) {
  std::vector<MemberRecords> members;
  if (!readMembers("WORK", qov::kMacroCatalog, "MACRO", &members)) return 0;
  int rc = 0;
  for (const MemberRecords& member : members) {
    // Each member gets its own cursor, which the callbacks of kReader receive as their first
    // argument.
    RecordCursor c{&member.records};
    qov::CompiledMacro m;
    qov::MacroProblem p;
    if (readCompiledMacro(&kReader, &c, &m, &p) != 0) {
      // The name goes as a length and a pointer, followed by the number of the record at fault and
      // the reason.
      xpmlog(157, 905, static_cast<int32_t>(member.name.size()), member.name.c_str(), static_cast<int32_t>(p.record),
             p.reason);
      rc = 1;
      continue;
    }
    listHeader(out, m);
    if (m.enciphered) {
      std::fprintf(out, "  (enciphered records)\n");
      continue;
    }
    // Listing starts at index 1 and stops before count, so a count of 5 lists records 1 to 4.
    for (int64_t i = 1; i < m.count; ++i) {
      auto* r = static_cast<const uint8_t*>(compiledRecord(&m, i));
      // A record's place ends where the next one begins, and the last one ends with the image.
      // Offsets 16 and 40 give the first a place of 24 bytes.
      int64_t next = i + 1 < m.count ? m.index[i + 1] : m.image_size;
      std::string f = fields(r, next - m.index[i]);
      std::fprintf(out, "  %5lld @%-6lld %-13s%s%s\n", static_cast<long long>(i), static_cast<long long>(m.index[i]),
                   macroOpcodeName(at<int32_t>(r, 0)), f.empty() ? "" : " ", f.c_str());
    }
    // The MI_SOURCE records follow the index, each at an 8-byte boundary.
    const uint8_t* src = m.sources;
    // Source records are numbered from count + 1: with a count of 5, the first is 6.
    for (int32_t k = 0; k < m.source_records; ++k) {
      int32_t n = at<int32_t>(src, 4);
      std::fprintf(out, "  %5lld        MI_SOURCE     %s\n", static_cast<long long>(m.count + 1 + k), fields(src, n + 12).c_str());
      // A source record takes 12 bytes besides its text, and the step is rounded up to the
      // boundary: a text of 5 bytes makes 17, so the next record is 24 bytes on.
      src += qov::roundRecord(n + 12);
    }
    // kReader is const, so a local copy is handed to freeCompiledMacro, with the same release
    // function that matches alloc.
    qov::MacroReader io = kReader;
    freeCompiledMacro(&io, &m);
  }
  return rc;
}

}  // namespace mh
