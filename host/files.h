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

// Statuses of the file services.
inline constexpr int32_t kFilerefUnknown = static_cast<int32_t>(0x80001010);
inline constexpr int32_t kFileOpenFailed = static_cast<int32_t>(0x80001002);
inline constexpr int32_t kFileWriteFailed = static_cast<int32_t>(0x80001003);
inline constexpr int32_t kFilerefInvalid = static_cast<int32_t>(0x80001011);  // not 1 to 8 name characters

}  // namespace qov
