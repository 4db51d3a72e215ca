// A CSV data set as `minihost render NAME --store DIR --data FILE.csv --out DIR` reads it: the
// CSV reader, the data object bound to the stored template, and the generic document's view
// writing the markup file (no --image: the run stops before the renderer).
#include "fuzz/fuzz_common.h"
#include "minihost/output/render.h"
#include "minihost/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::quietStdout();
  static const std::string store = [] {
    static const char kTemplate[] =
        "define statgraph scatter;\n  begingraph;\n    layout overlay;\n"
        "      scatterplot x=height y=weight;\n"
        "      seriesplot x=height y=weight;\n    endlayout;\n  endgraph;\nend;\n";
    std::string source = fz::writeInput("scatter.tpl", reinterpret_cast<const uint8_t*>(kTemplate), sizeof kTemplate - 1);
    std::string dir = fz::freshDir("store");
    fz::OneSession one;
    if (mh::compileCommand(one.session, {source, "--store", dir}) != 0) std::abort();
    return dir;
  }();
  std::string path = fz::writeInput("data.csv", data, size);
  std::string out = fz::freshDir("out");
  fz::OneSession one;
  fz::RunBound bound(3000);
  mh::renderCommand(one.session, {"scatter", "--store", store, "--data", path, "--out", out});
  return 0;
}
