// Field readers and collection persistence. The readers compute in 64 bits, so a field near
// the end of a stream of almost 2 GB cannot wrap past the size check.
#include "xob/core/persist.h"

#include <cstring>

#include "frame/method.h"
#include "host/atoms.h"
#include "host/services.h"

namespace xob {
namespace {

// Common body of the fixed-width readers. On success the position ends just after the field; on
// failure it stays where alignment left it, and the output is zeroed.
int32_t readField(qov::RestoreCursor* c, void* out, int32_t width) {
  // Rounds the position up to a multiple of the width: position 5 with width 4 gives (5 + 3) / 4 *
  // 4 = 8.
  int64_t at = (int64_t{c->position} + width - 1) / width * width;
  // Alignment can step past the end. With size 10, position 9 and width 4, at becomes 12 and is
  // cut to 10, which keeps the stored position within the data; the check below then fails, as 14
  // exceeds 10.
  if (at > c->size) at = c->size;
  c->position = static_cast<int32_t>(at);
  if (at + width > c->size) {
    std::memset(out, 0, static_cast<size_t>(width));
    xprrlog(0, qov::kShortStream);
    return qov::kShortStream;
  }
  std::memcpy(out, c->data + at, static_cast<size_t>(width));
  c->position += width;
  return 0;
}

int32_t countOf(qov::HostObject* coll, int32_t* count) {
  qov::pblk v = qov::pbInt32(qov::A_COUNT, 0);
  int32_t rc = qov::getAttributes(coll, 1, &v);
  *count = v.value.i32;
  return rc;
}

}  // namespace

int32_t readInt16(qov::RestoreCursor* c, int16_t* v) { return readField(c, v, 2); }
int32_t readInt32(qov::RestoreCursor* c, int32_t* v) { return readField(c, v, 4); }
int32_t readDouble(qov::RestoreCursor* c, double* v) { return readField(c, v, 8); }

int32_t readCountedText(qov::RestoreCursor* c, const char** text, int32_t* n) {
  *text = nullptr;
  if (int32_t rc = readInt32(c, n); rc < 0) return rc;
  // The count is compared with the bytes that remain, because adding it to the position could
  // overflow 32 bits.
  if (*n < 0 || *n > c->size - c->position) {
    *n = 0;
    xprrlog(0, qov::kShortStream);
    return qov::kShortStream;
  }
  *text = reinterpret_cast<const char*>(c->data + c->position);
  // Nothing is padded here: after a text that ends at position 11, the next int32 reader aligns to
  // 12 by itself.
  c->position += *n;
  return 0;
}

namespace {

// List form or map form: the count, then each item (a map entry: its key as a typed value,
// then its value), each through writer; the iterator is bound to the collection here.
int32_t persistCollection(qov::HostObject* it, qov::PersistStream* s, void* store, qov::HostObject* coll,
                          qov::ItemWriter writer, bool map) {
  int32_t count = 0;
  if (int32_t rc = countOf(coll, &count); rc < 0) return rc;
  // The count goes first, since the restore functions loop by it and have no end mark to look for.
  if (int32_t rc = xyswrit(s, "i", count); rc < 0) return rc;
  qov::pblk bindTo = qov::pbObject(0, coll);
  // Binding moves the caller's iterator to this collection. A writer that persists a nested
  // collection therefore needs another iterator, or this loop would continue on the inner one.
  int32_t rc = wobmth(it, nullptr, qov::M_RESTART, 1, &bindTo);
  if (count <= 0 || rc < 0) return rc;
  for (int32_t i = 0; i < count; ++i) {
    qov::pblk kv[2] = {qov::pbNone(qov::A_ITERKEY), qov::pbNone(map ? qov::A_ITERVALUE : qov::A_ITERITEM)};
    kv[0].type = qov::PBT_SKEY;
    // A list reads just the second slot; a map reads key and value in one call, so both come from
    // the same entry.
    if (rc = map ? qov::getAttributes(it, 2, kv) : qov::getAttributes(it, 1, &kv[1]); rc < 0) return rc;
    if (map)
      if (rc = yrdstpb(s, &kv[0], store); rc < 0) return rc;
    if (rc = writer(s, &kv[1], store); rc < 0) return rc;
    if (rc = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr); rc < 0) return rc;
  }
  return rc;
}

}  // namespace

int32_t persistAnyList(qov::HostObject* it, qov::PersistStream* s, void* store, qov::HostObject* list,
                       qov::ItemWriter writer) {
  return persistCollection(it, s, store, list, writer, false);
}

int32_t persistAnyAscArray(qov::HostObject* it, qov::PersistStream* s, void* store, qov::HostObject* map,
                           qov::ItemWriter writer) {
  return persistCollection(it, s, store, map, writer, true);
}

int32_t restoreAnyList(qov::RestoreCursor* c, void* c1, qov::MemoryPool* pool, qov::HostObject* list, void* c2,
                       void* c3, qov::ItemReader reader) {
  int32_t count = 0;
  if (int32_t rc = readInt32(c, &count); rc < 0) return rc;
  int32_t rc = 0;
  // A zero or negative count adds nothing and returns 0.
  for (int32_t i = 0; i < count; ++i) {
    qov::pblk item{};
    if (rc = reader(c, &item, pool, c1, c2, c3, 0); rc < 0) return rc;
    // The key is cleared because M_ADD takes the item as a positional argument.
    item.key = 0;
    if (rc = wobmth(list, nullptr, qov::M_ADD, 1, &item); rc < 0) return rc;
  }
  return rc;
}

int32_t restoreAnyAscArray(qov::RestoreCursor* c, void* c1, qov::MemoryPool* pool, qov::HostObject* map,
                           void* c2, void* c3, qov::ItemReader reader) {
  int32_t count = 0;
  if (int32_t rc = readInt32(c, &count); rc < 0) return rc;
  int32_t rc = 0;
  for (int32_t i = 0; i < count; ++i) {
    qov::pblk kv[2] = {};
    // The key comes before the value, the order in which persistCollection wrote them. Any nonzero
    // status ends this loop, a positive one too, whereas restoreAnyList stops on negative ones.
    if (rc = yrdrspb(c, &kv[0], pool, c1, c2, c3, 0); rc != 0) return rc;
    if (rc = reader(c, &kv[1], pool, c1, c2, c3, 0); rc != 0) return rc;
    kv[0].key = 0;
    kv[1].key = 0;
    if (rc = wobmth(map, nullptr, qov::M_ADD, 2, kv); rc != 0) return rc;
  }
  return rc;
}

}  // namespace xob
