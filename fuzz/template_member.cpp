// A stored template member as `minihost compile --restore NAME --store DIR` reads it: the
// template store's restore of the object tree and its StatGraph, and the dump.
#include "fuzz/fuzz_common.h"
#include "minihost/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::quietStdout();
  std::string store = fz::freshDir("store");
  std::string members = fz::freshDir("store/TEMPLATES.qovcat");
  std::string path = members + "/FUZZ.TEMPLATE";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  fz::OneSession one;
  fz::RunBound bound(3000);
  mh::compileCommand(one.session, {"--restore", "FUZZ", "--store", store});
  return 0;
}
