// Records of the catalog services (vector 39): library, member, record and directory-entry
// descriptors, and the catalog statuses the modules test. A catalog lives in a library
// (libref); its members are named and typed and hold numbered records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"
#include "host/macro_state.h"
#include "host/macro_records.h"
#include "host/status.h"

namespace qov {

inline constexpr int32_t kCatalogInUse = st(0x8001c005);    // in use by another writer
inline constexpr int32_t kMemberNotFound = st(0x8001c006);  // member (or catalog) not found
inline constexpr int32_t kCatalogIo = st(0x8001c010);       // the catalog file failed
inline constexpr int32_t kBadCatalogName = st(0x8001c011);  // name not usable for a catalog
inline constexpr int32_t kNoCatalog = st(0x8001c80b);       // no catalog handle given
inline constexpr int32_t kEndOfDirectory = st(0x8001c012);  // yldread past the last entry
inline constexpr int32_t kRecordTooLong = st(0x8001c013);   // ylmread: record longer than the buffer

// Library descriptor of ylopen: which catalog of which library, and the open mode.
struct LibraryDescriptor {
  char libref[8];       // 0: blank padded
  NameRecord catalog;   // 8: catalog name
  int32_t mode;         // 44: 1 read, 2 open or create for update
  EnvCtx* env;          // 48
  uint8_t reserved[16];
};
static_assert(offsetof(LibraryDescriptor, catalog) == 8 && offsetof(LibraryDescriptor, mode) == 44);
static_assert(offsetof(LibraryDescriptor, env) == 48 && sizeof(LibraryDescriptor) == 72);

// Member descriptor of ylmfind (first 64 bytes), ylmopen and ylmdel.
// The description (16-bit length, up to 256 characters) is given to a member being created
// (open word 2) and kept in its file; ylminfo item 4 gives it back.
struct MemberDescriptor {
  void* catalog;        // 0
  NameRecord name;      // 8: name without trailing blanks as its length
  char type[8];         // 42: blank padded
  uint16_t find_word;   // 50: filled by ylmfind (0)
  uint8_t gap52[60];
  uint16_t value256;    // 112
  uint8_t gap114[22];
  int32_t open_mode;    // 136: 1 read, 2 create (write), 8 update (rewrite in place)
  uint16_t description_length;  // 140
  char description[256];        // 142
  uint8_t tail[18];  // byte 0: kMemberMemoryOnly on create
};
// A member created with this bit is kept in memory until it is deleted and never reaches a
// file (the first pass of a secured definition).
inline constexpr uint8_t kMemberMemoryOnly = 1;
static_assert(offsetof(MemberDescriptor, name) == 8 && offsetof(MemberDescriptor, type) == 42);
static_assert(offsetof(MemberDescriptor, value256) == 112);
static_assert(offsetof(MemberDescriptor, open_mode) == 136 && sizeof(MemberDescriptor) == 416);
static_assert(offsetof(MemberDescriptor, find_word) == 50 && offsetof(MemberDescriptor, description_length) == 140);

// Record descriptor of ylmwrit.
struct RecordDescriptor {
  const void* address;
  int64_t length;
  int32_t type_word;    // 39 for a spill record
};

// One directory entry as yldread gives it.
struct DirectoryEntry {
  NameRecord name;
  char type[8];
};

}  // namespace qov

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::RecordDescriptor) == 24);
static_assert(sizeof(qov::DirectoryEntry) == 42);
