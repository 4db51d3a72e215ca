// The persisted stream of template objects: the write stream the host hands to
// persistYourself (opaque to modules, written through xyswrit, yrdstpb and yrdstob), the read
// cursor of restoreYourself, the statuses of the stream and the item writer and reader forms
// that the collection writers and readers take.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"
#include "host/objects.h"
#include "host/status.h"

namespace qov {

// The host's write stream; modules only pass it on.
struct PersistStream;

// The read cursor (argument 0 of restoreYourself). Modules read position, data and size;
// the rest is the host's.
struct RestoreCursor {
  int32_t position;        // 0: next unread byte, counted from data
  int32_t size;            // 4: bytes of data
  const uint8_t* data;     // 8
  int32_t depth;           // 16: host's: objects and lists being read around the position
  int32_t r20;
  void* host;              // 24: host's
};
static_assert(sizeof(RestoreCursor) == 32);
static_assert(offsetof(RestoreCursor, size) == 4 && offsetof(RestoreCursor, data) == 8);

inline constexpr int16_t PERSIST_END = 614;
inline constexpr int32_t kShortStream = st(0x80000000);  // a field does not fit before the end
inline constexpr int32_t kBadTag = st(0x80122018);       // a chunk tag or end tag is not the one expected

// Item writer: (stream, item, store context); yrdstpb is the writer of plain typed values.
using ItemWriter = int32_t (*)(PersistStream* stream, pblk* item, void* store);
// Item reader: (cursor, out, owner pool, context 1, 2, 3, 0); yrdrspb is the reader of plain
// typed values.
using ItemReader = int32_t (*)(RestoreCursor* cursor, pblk* out, MemoryPool* pool, void* c1, void* c2,
                               void* c3, int32_t flag);

}  // namespace qov
