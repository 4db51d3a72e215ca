// The image module "QOVZIMG " that minihost carries in process, with its test switches and
// the record of its commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"

namespace mh {

inline constexpr int32_t kNoHostModule = qov::st(0x80fe00d8);   // wiloadv: no such module
inline constexpr int32_t kImageArguments = qov::st(0x80fe00d9);  // a command's arguments
inline constexpr int32_t kImageDamaged = qov::st(0x80fe00da);    // not a readable BMP or PNG
inline constexpr int32_t kImageFormat = qov::st(0x80fe00db);     // a format it does not write
inline constexpr int32_t kImageTooLarge = qov::st(0x80fe00dc);   // a side over 32,768 pixels
inline constexpr int32_t kImageWrite = qov::st(0x80fe00dd);      // the output cannot be written

// One command as the module received it: its code and its text arguments.
struct ImageModuleCall {
  int32_t code;
  std::vector<std::string> texts;
};

void setImageModuleAvailable(bool on);  // false: wiloadv finds no "QOVZIMG "
void setImageOpenFails(bool on);        // true: the object's open fails
const std::vector<ImageModuleCall>& imageModuleCalls();
void clearImageModuleCalls();
int64_t openImageObjects();  // objects the entry made and close has not released

}  // namespace mh
