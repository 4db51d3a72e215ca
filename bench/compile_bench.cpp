// `minihost compile` in process: the largest template of tests/templates 1, 10 and 100 times
// (copies under names of their own in one file), and one template with a 10,000-item
// COLUMNWEIGHTS= list. Reports the time per file, the process's peak resident memory and,
// for the copies, the time per template; 100x against 1x shows whether the work grows
// linearly. Run a Release build: build/bin/bench_compile --benchmark_repetitions=3.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/frame.h"
#include "minihost/log.h"
#include "minihost/parser/parser.h"
#include "minihost/session.h"

namespace {

namespace fs = std::filesystem;

double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string largestTemplate() {
  fs::path best;
  uintmax_t size = 0;
  for (const auto& e : fs::recursive_directory_iterator(std::string(QOV_SOURCE_DIR) + "/tests/templates")) {
    if (e.path().extension() != ".tpl" || e.path().parent_path().filename() == "bad") continue;
    if (e.file_size() > size) {
      size = e.file_size();
      best = e.path();
    }
  }
  std::ifstream in(best);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The template n times, each DEFINE STATGRAPH renamed.
std::string copies(const std::string& tpl, int n) {
  std::string out;
  const std::string key = "define statgraph ";
  size_t at = tpl.find(key);
  size_t end = tpl.find(';', at);
  for (int i = 0; i < n; ++i)
    out += tpl.substr(0, at) + key + "t" + std::to_string(i) + tpl.substr(end) + "\n";
  return out;
}

std::string longList(int items) {
  std::string t = "define statgraph longlist;\n begingraph;\n  layout lattice / columns=2 columnweights=(";
  for (int i = 0; i < items; ++i) t += (i ? " 0." : "0.") + std::to_string(i % 10);
  return t + ");\n  endlayout;\n endgraph;\nend;\n";
}

void compileFile(benchmark::State& state, const std::string& text, int templates) {
  mh::Session session;
  v_global_gcb_anchor = session.gcb();
  std::string file = (fs::temp_directory_path() / ("bench_compile_" + std::to_string(::getpid()) + ".tpl")).string();
  std::ofstream(file) << text;
  std::vector<std::string> args = {file};
  double ms = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (mh::compileCommand(session, args) != 0) state.SkipWithError(mh::sessionLog().text().c_str());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    mh::sessionLog().clear();
  }
  fs::remove(file);
  state.counters["templates"] = templates;
  state.counters["ms_per_template"] = runs ? ms / static_cast<double>(runs * templates) : 0;
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_CompileCopies(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  compileFile(state, copies(largestTemplate(), n), n);
}
BENCHMARK(BM_CompileCopies)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileLongList(benchmark::State& state) {
  compileFile(state, longList(static_cast<int>(state.range(0))), 1);
}
BENCHMARK(BM_CompileLongList)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
