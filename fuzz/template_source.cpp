// Graph template source as `minihost compile FILE --store DIR --dump` reads it: the template
// parser and compiler, the template store, and the restore and dump of what was stored.
#include "fuzz/fuzz_common.h"
#include "minihost/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::quietStdout();
  std::string path = fz::writeInput("template.tpl", data, size);
  std::string store = fz::freshDir("store");
  fz::OneSession one;
  fz::RunBound bound(3000);
  mh::compileCommand(one.session, {path, "--store", store, "--dump"});
  return 0;
}
