// Timed run of minihost's template parser on generated templates of 1x, 10x and 100x a
// template's statements (100, 1000 and 10000 copies of a block of nested statements): prints
// the median of five parses, tokens, ns per token and the ratio to the 1x time (linear
// behaviour shows as ratios near 10 and 100), then the peak memory of the run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "minihost/loader.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"

namespace {

int32_t noAction(void*, qov::ParserContext*, qov::ParserToken*, qov::ReductionRecord*, void*,
                 qov::ParseStatus*) {
  return 0;
}

std::string makeTemplate(int copies) {
  std::string s = "define statgraph bench;\ndynamic _t \"T\";\nbegingraph / designheight=480px;\n";
  for (int i = 0; i < copies; ++i)
    s += "layout lattice / columns=2;\n cell;\n  layout overlay;\n"
         "   scatterplot x=height y=eval(weight) / group=sex name=\"s\" datatransparency=0.5;\n"
         "   if (z) scatterplot x=a y=b; else scatterplot x='a b'n y=d; endif;\n"
         "  endlayout;\n endcell;\nendlayout;\n";
  return s + "endgraph;\nend;\n";
}

}  // namespace

int main() {
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  if (!m) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto stgstgr = reinterpret_cast<qov::GrammarBlock* (*)()>(mh::moduleSymbol(*m, "stgstgr"));
  qov::GrammarBlock* block = stgstgr();
  double base = 0;
  std::printf("%8s %10s %12s %10s %8s\n", "copies", "tokens", "median ms", "ns/token", "ratio");
  for (int copies : {100, 1000, 10000}) {
    std::string src = makeTemplate(copies);
    std::vector<double> times;
    size_t tokens = 0;
    for (int run = 0; run < 5; ++run) {
      mh::ParseRequest req;
      req.grammar = block;
      req.source = src;
      req.action = noAction;
      mh::ParseResult r;
      auto t0 = std::chrono::steady_clock::now();
      mh::parseTemplate(req, &r);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      tokens = r.tokens;
      if (r.repairs) std::fprintf(stderr, "unexpected repairs: %d\n", r.repairs);
    }
    std::sort(times.begin(), times.end());
    double med = times[2];
    if (!base) base = med;
    std::printf("%8d %10zu %12.2f %10.1f %8.1f\n", copies, tokens, med, med * 1e6 / tokens,
                med / base);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory: %ld kB\n", usage.ru_maxrss);
  return 0;
}
