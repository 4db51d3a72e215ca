// External files that the host opens by fileref for a module: the file record with its
// operations, and the parameter record of yxropen. The module writes through the record's
// operations and closes the file with yxclose.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

struct ExternalFile;
struct ExternalFileOps {
  // Writes one record (a line); 0 or a negative status.
  int32_t (*write)(ExternalFile* file, const char* text, int32_t length);
};
struct ExternalFile {
  const ExternalFileOps* ops;
};

// yxropen's 40-byte parameter record.
struct FileOpenParams {
  int32_t kind;      // 0: 4242 for a record file
  int32_t output;    // 4: 1 opens for writing
  uint8_t gap8[16];
  int32_t records;   // 24: 1
  int32_t param;     // 28: the caller's parameter word
  uint8_t gap32[8];
};
static_assert(sizeof(FileOpenParams) == 40 && offsetof(FileOpenParams, records) == 24 &&
              offsetof(FileOpenParams, param) == 28);

// yxrinfo's answer for items 1, 65 and 73: the text into buffer (NUL-terminated, cut at
// capacity - 1), its length, and for item 65 the flags (bit 1: the fileref is a directory).
// Item 73 without a buffer points buffer at the host's text (valid while the fileref lives).
struct FilerefInfo {
  char* buffer;       // 0
  int32_t capacity;   // 8
  int32_t length;     // 12
  int32_t flags;      // 16
  int32_t r20;
};
static_assert(sizeof(FilerefInfo) == 24 && offsetof(FilerefInfo, flags) == 16);
inline constexpr int32_t kInfoEngine = 1, kInfoDirectory = 65, kInfoPhysicalName = 73;
inline constexpr int32_t kInfoIsDirectory = 0x2;
// yxropen's open for output that keeps an existing file's bytes (kind, output).
inline constexpr int32_t kOpenOutputKind = 0x11012, kOpenOutputMode = 2;
// FileOpenParams::param of a writeability probe: the close removes a file the open made.
inline constexpr int32_t kOpenProbe = 0x1;

// Statuses of the file services.
inline constexpr int32_t kFilerefUnknown = static_cast<int32_t>(0x80001010);
inline constexpr int32_t kFileOpenFailed = static_cast<int32_t>(0x80001002);
inline constexpr int32_t kFileWriteFailed = static_cast<int32_t>(0x80001003);
inline constexpr int32_t kFilerefInvalid = static_cast<int32_t>(0x80001011);  // not 1 to 8 name characters
inline constexpr int32_t kInfoUnknownItem = static_cast<int32_t>(0x80001012);  // an item yxrinfo does not answer
inline constexpr int32_t kFilerefBad = static_cast<int32_t>(0x80001013);       // a name, path or engine refused

}  // namespace qov
