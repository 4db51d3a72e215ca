// The template store: one member of type TEMPLATE per template in catalog TEMPLATES of a
// library, a header record then the stream; and the deterministic dump of a restored tree
// that tests compare with golden files. A member is replaced only by a complete one.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/catalog.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"

namespace mh {

int32_t xpmlog(int32_t set, int32_t number, ...);
// A member is reached in steps: ylopen yields the catalog handle, ylmopen takes it inside the
// member descriptor, and the records are then written with ylmwrit or sized with ylminfo and read
// with ylmread.
int32_t ylopen(qov::LibraryDescriptor* lib, void** catalog);
int32_t ylmopen(qov::MemberDescriptor* md, void** handle, int64_t* record_length);
int32_t ylminfo(void* member, int32_t item, int64_t* value);
int32_t ylmread(void* member, void* buffer, int64_t capacity, int64_t* length);
int32_t ylmwrit(void* member, const qov::RecordDescriptor* record);
int32_t ylmclos(void* member);

namespace {

// Equals the width that openMember passes to fillName, so a name that passes the length check is
// never cut to a shorter one.
constexpr size_t kMaxName = 32;
constexpr char kCatalog[] = "TEMPLATES";
constexpr char kType[] = "TEMPLATE";

// Blank-pads the field and writes no NUL; the length counts only the characters copied. "ABC" in a
// width of 32 gives three letters, 29 blanks and length 3.
void fillName(char* text, uint16_t* length, size_t width, const std::string& name) {
  std::memset(text, ' ', width);
  std::memcpy(text, name.data(), std::min(width, name.size()));
  *length = static_cast<uint16_t>(std::min(width, name.size()));
}

// Opens library and member with the same mode, 1 to read and 2 to write. On success the caller
// owns the open member and has to close or discard it.
int32_t openMember(const std::string& library, const std::string& name, int32_t mode, void** member) {
  qov::LibraryDescriptor lib{};
  std::memset(lib.libref, ' ', sizeof lib.libref);
  std::memcpy(lib.libref, library.data(), std::min(sizeof lib.libref, library.size()));
  fillName(lib.catalog.text, &lib.catalog.length, 32, kCatalog);
  lib.mode = mode;
  void* catalog = nullptr;
  // The copy above is bounded, so an overlong library name has been cut by now; it is refused
  // before the cut name can open some other library.
  if (library.size() > sizeof lib.libref) return qov::kBadCatalogName;
  if (int32_t rc = ylopen(&lib, &catalog); rc < 0) return rc;
  qov::MemberDescriptor md{};
  md.catalog = catalog;
  fillName(md.name.text, &md.name.length, 32, name);
  std::memset(md.type, ' ', sizeof md.type);
  // The terminating NUL is left out, which keeps the field blank-padded to its end.
  std::memcpy(md.type, kType, sizeof kType - 1);
  md.open_mode = mode;
  int64_t length = 0;
  return ylmopen(&md, member, &length);
}

int32_t writeMember(const std::string& library, const std::string& name, const std::vector<uint8_t>& bytes) {
  void* member = nullptr;
  if (int32_t rc = openMember(library, name, 2, &member); rc < 0) return logFailure(rc);
  TemplateHeader h{};
  std::memcpy(h.magic, kTemplateMagic, sizeof h.magic);
  h.format = kTemplateFormat;
  // The stream's size goes into the header, where readMember compares it with the size of the
  // second record.
  h.bytes = static_cast<int64_t>(bytes.size());
  qov::RecordDescriptor records[2] = {{&h, sizeof h, 0}, {bytes.data(), static_cast<int64_t>(bytes.size()), 0}};
  for (const qov::RecordDescriptor& r : records)
    if (int32_t rc = ylmwrit(member, &r); rc < 0) {
      // A failed write discards the member instead of closing it, so a header without its full
      // stream does not take the old member's place.
      discardMember(member);
      return logFailure(rc);
    }
  // A failing close counts as a failed store, unlike in readMember, where the data is already in
  // memory.
  if (int32_t rc = ylmclos(member); rc < 0) return logFailure(rc);
  return 0;
}

// Reads the next record of an open member into out.
int32_t readRecord(void* member, std::vector<uint8_t>* out) {
  int64_t length = 0;
  // The length has to be asked for before the read, because the buffer is sized from it; a read
  // that then delivers a different length is an I/O error.
  if (int32_t rc = ylminfo(member, 1, &length); rc < 0) return rc;
  out->resize(static_cast<size_t>(length));
  int64_t got = 0;
  if (int32_t rc = ylmread(member, out->data(), length, &got); rc < 0) return rc;
  return got == length ? 0 : qov::kCatalogIo;
}

// Takes the records in the order writeMember wrote them, header first. The bytes may be filled
// even when the header check fails, so callers must go by the return code.
int32_t readMember(const std::string& library, const std::string& name, std::vector<uint8_t>* bytes) {
  void* member = nullptr;
  if (int32_t rc = openMember(library, name, 1, &member); rc < 0) return logFailure(rc);
  std::vector<uint8_t> head;
  int32_t rc = readRecord(member, &head);
  if (rc == 0) rc = readRecord(member, bytes);
  // Closed on success and failure alike, before the contents are checked, so none of the returns
  // below leaves the member open.
  ylmclos(member);
  if (rc < 0) return logFailure(rc);
  TemplateHeader h{};
  // The size is tested first because the copy below reads a whole header from the record.
  if (head.size() != sizeof h) return logFailure(kBadTemplateMember);
  std::memcpy(&h, head.data(), sizeof h);
  if (std::memcmp(h.magic, kTemplateMagic, sizeof h.magic) != 0 || h.format != kTemplateFormat ||
      h.bytes != static_cast<int64_t>(bytes->size()))
    return logFailure(kBadTemplateMember);
  return 0;
}

// ---- the dump
struct Dumper {
  std::string out;
  // Objects already printed. Meeting one again gives a single "seen" line, which ends cycles and
  // keeps shared objects from being expanded twice.
  std::set<const qov::HostObject*> seen;

  void line(int depth, const std::string& text) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += text;
    out += '\n';
  }

  static std::string quoted(std::string_view t) {
    std::string q = "\"";
    for (char ch : t) {
      // Without the unsigned cast, a byte such as 0xc3 could be negative where char is signed and
      // would print as \xffffffc3 instead of \xc3.
      auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        q += '\\';
        q += ch;
      } else if (c < 0x20 || c >= 0x7f) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", c);
        q += b;
      } else {
        q += ch;
      }
    }
    return q + "\"";
  }

  // Prints a scalar on one line; lists and objects get a head line and recurse one level deeper.
  void value(int depth, const std::string& head, const qov::pblk& v) {
    char b[64];
    switch (v.type) {
      case qov::PBT_CHAR: return line(depth, head + " char " + quoted(std::string_view(&v.value.c, 1)));
      case qov::PBT_INT16: return line(depth, head + " int16 " + std::to_string(v.value.i16));
      case qov::PBT_INT32: return line(depth, head + " int32 " + std::to_string(v.value.i32));
      case qov::PBT_INT64: return line(depth, head + " int64 " + std::to_string(v.value.i64));
      case qov::PBT_BOOL: return line(depth, head + " bool " + std::to_string(v.tail.b));
      case qov::PBT_DOUBLE: {
        if (qov::isMissing(v.value.d)) return line(depth, head + " missing " + std::to_string(qov::missingCode(v.value.d)));
        uint64_t bits;
        std::memcpy(&bits, &v.value.d, 8);
        // Seventeen digits identify a double exactly, and the bit pattern follows: 1.0 prints as
        // "double 1 (3ff0000000000000)".
        std::snprintf(b, sizeof b, " double %.17g (%016llx)", v.value.d, static_cast<unsigned long long>(bits));
        return line(depth, head + b);
      }
      case qov::PBT_STRING:
        // The text is bounded by its count, not by a NUL. A null pointer prints as null without
        // quotes, which differs from the quoted text "null".
        return line(depth, head + " string " +
                               (v.tail.text ? quoted(std::string_view(v.tail.text, v.value.n.count)) : "null"));
      case qov::PBT_CSTRING: return line(depth, head + " cstring " + (v.value.cs ? quoted(v.value.cs) : "null"));
      case qov::PBT_SKEY: return line(depth, head + " skey " + (v.value.skey ? quoted(textOf(v.value.skey)) : "null"));
      case qov::PBT_PBLKLIST:
        line(depth, head + " list " + std::to_string(v.value.n.count));
        for (uint16_t i = 0; v.tail.list && i < v.value.n.count; ++i)
          value(depth + 1, "item " + std::to_string(v.tail.list[i].key), v.tail.list[i]);
        return;
      case qov::PBT_OBJECT:
        line(depth, head + " object");
        return object(depth + 1, static_cast<qov::HostObject*>(v.value.p));
      default: return line(depth, head + " type " + std::to_string(v.type));
    }
  }

  void object(int depth, qov::HostObject* o) {
    if (!o) return line(depth, "null");
    // Depth counts indentation, and an object inside another lies at least two levels further in,
    // hence the doubled limit. Past the limit the object is not entered in the set, though its
    // line also says "seen".
    if (depth > 2 * kMaxNesting || !seen.insert(o).second) return line(depth, "seen " + className(o->node));
    bool is_map = false;
    std::vector<qov::pblk> keys, values;
    if (collectionContents(o, &is_map, &keys, &values)) {
      line(depth, className(o->node) + " " + std::to_string(values.size()));
      for (size_t i = 0; i < values.size(); ++i) {
        if (is_map) value(depth + 1, "key", keys[i]);
        value(depth + 1, "item", values[i]);
      }
      return;
    }
    line(depth, className(o->node));
    // The cast below holds only for template classes, so other objects end with their class name.
    if (!isTemplateClass(o->node)) return;
    auto* b = reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
    for (qov::StoredAttr* n = b->stored; n; n = n->next)
      if (!n->internal) value(depth + 1, "attr " + std::to_string(n->atom), n->value);
    // Walks the 208 bits of the 26-byte arrays and prints only those marked as set, so a boolean
    // set to false shows as "false" while an unset one gives no line.
    for (int bit = 0; bit < 26 * 8; ++bit)
      if (qov::boolBit(b->bool_set, bit))
        line(depth + 1, "bool " + std::to_string(bit) + (qov::boolBit(b->bool_values, bit) ? " true" : " false"));
    // Internal attributes: the collections a class keeps (child list, THEN, ELSE) and an
    // object a restore made outside any collection.
    for (qov::StoredAttr* n = b->stored; n; n = n->next) {
      if (!n->internal || n->value.type != qov::PBT_OBJECT || !n->value.value.p) continue;
      auto* held = static_cast<qov::HostObject*>(n->value.value.p);
      bool m = false;
      std::vector<qov::pblk> k, v;
      // A held collection is expanded here without passing through object(), so it gets an "items"
      // line with atom and count and is not entered in the seen set.
      if (collectionContents(held, &m, &k, &v)) {
        line(depth + 1, "items " + std::to_string(n->atom) + " " + std::to_string(v.size()));
        for (size_t i = 0; i < v.size(); ++i) {
          if (m) value(depth + 2, "key", k[i]);
          value(depth + 2, "item", v[i]);
        }
      } else if (isTemplateClass(held->node) && !seen.count(held)) {
        // Reached only for a template not printed yet; a link back to an enclosing component that
        // is already in the set adds nothing.
        line(depth + 1, "root " + std::to_string(n->atom));
        object(depth + 2, held);
      }
    }
  }
};

}  // namespace

int32_t storeTemplate(const std::string& library, const std::string& name, qov::HostObject* object) {
  if (name.size() > kMaxName) {
    xpmlog(161, 3, name.c_str());
    return qov::kBadCatalogName;
  }
  std::vector<uint8_t> bytes;
  // The whole tree is turned into bytes in memory before the member is opened, so a failure there
  // leaves the catalog untouched.
  int32_t rc = name.empty() ? logFailure(qov::kBadCatalogName) : persistTree(object, &bytes);
  if (rc == 0) rc = writeMember(library, name, bytes);
  if (rc < 0) xpmlog(161, 1, name.c_str(), library.c_str());
  return rc;
}

// The result is set to null first and again on failure, so a caller never receives a partly
// restored tree.
int32_t restoreTemplate(const std::string& library, const std::string& name, qov::MemoryPool* pool,
                        qov::HostObject** out) {
  *out = nullptr;
  if (name.size() > kMaxName) {
    xpmlog(161, 3, name.c_str());
    return qov::kBadCatalogName;
  }
  std::vector<uint8_t> bytes;
  int32_t rc = name.empty() ? logFailure(qov::kBadCatalogName) : readMember(library, name, &bytes);
  if (rc == 0) rc = restoreTree(bytes.data(), bytes.size(), pool, out);
  // A stream that restores without an error but yields no object is treated as a bad member, so
  // success implies a non-null result.
  if (rc == 0 && !*out) rc = logFailure(kBadTemplateMember);
  if (rc < 0) {
    *out = nullptr;
    xpmlog(161, 2, name.c_str(), library.c_str());
  }
  return rc;
}

// Each call starts with an empty seen set, so dumping the same tree twice expands it in full both
// times.
std::string dumpTree(qov::HostObject* root) {
  Dumper d;
  d.object(0, root);
  return d.out;
}

}  // namespace mh
