// A macro program as `minihost run` reads it: the word scanner and the macro processor.
#include "fuzz/fuzz_common.h"
#include "minihost/scanner/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fz::writeInput("program.mac", data, size);
  static std::FILE* out = std::fopen("/dev/null", "w");
  fz::OneSession one;
  fz::RunBound bound(2000);
  std::string error;
  mh::runProgramFile(path, out, &error);
  return 0;
}
