// The Java call service's statuses and its record of calls (for tests).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"

namespace mh {

inline constexpr int32_t kRendererRefused = qov::st(0x80fe00e0);  // not a class of the renderer package
inline constexpr int32_t kJniCallNoJvm = qov::st(0x80fe00e1);     // no Java virtual machine
inline constexpr int32_t kJniCallFailed = qov::st(0x80fe00e2);    // main failed or threw
inline constexpr const char* kRendererPackage = "qov/graph/";

struct JniCallRecord {
  std::string renderer, components;
  std::vector<std::string> args;
};
const std::vector<JniCallRecord>& jniCalls();
void clearJniCalls();

}  // namespace mh
