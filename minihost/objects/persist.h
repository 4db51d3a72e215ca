// minihost's persisted stream: the write stream behind xyswrit, yrdstpb and yrdstob, the
// readers yrdrspb and yrdrsob, whole trees to and from bytes, the template store (catalog
// TEMPLATES of a library, one member of type TEMPLATE per template) and the dump of a tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/persist.h"
#include "host/status.h"

struct qov::PersistStream {
  std::vector<uint8_t> bytes;
  std::vector<const void*> open;  // objects and lists being written, outermost first
};

namespace mh {

// Statuses of the stream readers and the template store.
inline constexpr int32_t kStreamTooDeep = qov::st(0x80fe0030);   // nesting over 256 levels, or a cycle
inline constexpr int32_t kStreamBadType = qov::st(0x80fe0031);   // a value of a type that is not stored
inline constexpr int32_t kStreamBadClass = qov::st(0x80fe0032);  // a class that cannot be restored
inline constexpr int32_t kStreamBadCount = qov::st(0x80fe0033);  // a count or length beyond the data
inline constexpr int32_t kStreamTrailing = qov::st(0x80fe0034);  // bytes after the stored tree
inline constexpr int32_t kBadTemplateMember = qov::st(0x80fe0035);  // header of a template member

inline constexpr int kMaxNesting = 256;

// Field readers of the host side: one field aligned to align (0 and kShortStream when it does
// not fit), a counted text left in the data (*n -1 for null). Both log what they refuse.
int32_t readField(qov::RestoreCursor* c, void* out, int32_t n, int32_t align);
int32_t readText(qov::RestoreCursor* c, const char** text, int32_t* n);
// Logs status (with one substitution when sub is not empty) and returns it.
int32_t logFailure(int32_t status, const std::string& sub = {});

// The services (vectors 374 and 320), for host code.
int32_t xyswrit(qov::PersistStream* stream, const char* type, ...);
int32_t yrdstpb(qov::PersistStream* stream, qov::pblk* value, void* store);
int32_t yrdrspb(qov::RestoreCursor* cursor, qov::pblk* out, qov::MemoryPool* pool, void* c1, void* c2, void* c3,
                int32_t flag);
int32_t yrdstob(qov::PersistStream* stream, qov::HostObject* object, void* store);
int32_t yrdrsob(qov::RestoreCursor* cursor, qov::HostObject** out, qov::MemoryPool* pool, void* c1, void* c2,
                void* c3);

// Writes an object (its class, then what its persistYourself writes) into bytes.
int32_t persistTree(qov::HostObject* root, std::vector<uint8_t>* bytes);
// Restores one object from bytes; every byte must belong to it. Objects, collections and
// texts come from pool.
int32_t restoreTree(const uint8_t* data, size_t size, qov::MemoryPool* pool, qov::HostObject** out);

// The template member NAME of catalog TEMPLATES in library: a header record (magic, format,
// stream byte count), then the stream. A name over 32 characters is refused.
inline constexpr char kTemplateMagic[8] = {'Q', 'O', 'V', 'T', 'P', 'L', '1', 0};
inline constexpr int32_t kTemplateFormat = 1;
struct TemplateHeader {
  char magic[8];
  int32_t format;
  int32_t r12;
  int64_t bytes;
};
static_assert(sizeof(TemplateHeader) == 24);

// Both write one message naming the template on failure (after the status message of the
// place where the failure was met).
int32_t storeTemplate(const std::string& library, const std::string& name, qov::HostObject* object);
int32_t restoreTemplate(const std::string& library, const std::string& name, qov::MemoryPool* pool,
                        qov::HostObject** out);

// A deterministic text of a tree: class, stored attributes in first-set order (by atom),
// set booleans, and the items of the collections held in internal attributes.
std::string dumpTree(qov::HostObject* root);

}  // namespace mh
