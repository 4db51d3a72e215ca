// Restoring and writing 1,000 bar charts of 20 options each: the tree (one StgComponent
// holding the plots) is stored once as member PLOTS of a temporary library; each iteration
// restores it and writes every plot's events into an event recorder. Reports the time per
// statement and the process's peak resident memory.
// Run a Release build: build/bin/bench_statements --benchmark_repetitions=5.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "frame/method.h"
#include "host/atoms.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/session.h"

namespace fs = std::filesystem;

namespace {

// Sets both the number of charts stored and the divisor for the time per statement, so the two
// stay in step.
constexpr int kPlots = 1000;

// ru_maxrss is in kilobytes on Linux and never falls, so the figure also covers building the
// fixture.
double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Builds the stored tree once, outside the timed loop. The library directory must exist and be
// assigned before storeTemplate writes to it, and the destructor deletes it.
struct Fixture {
  mh::Session session;
  fs::path library;
  Fixture() {
    library = fs::temp_directory_path() / ("qovstmt-" + std::to_string(getpid()));
    fs::create_directories(library);
    mh::assignLibrary("BENCH", library.string());
    qov::MemoryPool* pool = session.root().pool().record();
    qov::HostObject* root = nullptr;
    mh::createObject("template", "StgComponent", pool, &root);
    auto key = [](const char* t) { return mh::internText(mh::globalStringStore(), t); };
    // Attribute numbers with their texts: 18 here, set one by one, and three typed values set
    // together below. Every chart gets the same values, so the interned texts repeat across
    // charts.
    const std::pair<int16_t, const char*> texts[] = {
        {4313, "barchart x=sex y=height"}, {1050, "sex"},   {1051, "height"}, {300, "grp"},
        {1562, "0.5"},  {5418, "0.75"},  {3702, "mean"},  {4068, "low"},  {4070, "high"},
        {5026, "best6."}, {5343, "horizontal"}, {770, "all"}, {3389, "'Height'"}, {138, "'bars'"},
        {4129, "GraphData1"}, {4130, "GraphData2:color"}, {3568, "x"}, {3570, "y"}};
    for (int i = 0; i < kPlots; ++i) {
      qov::HostObject* bar = nullptr;
      mh::createObject("template", "StgBarChart", pool, &bar);
      for (auto [atom, t] : texts) {
        qov::pblk v = qov::pbSkey(atom, key(t));
        mh::setAttrs(bar, 1, &v);
      }
      qov::pblk more[3] = {qov::pbInt32(qov::A_STMTKIND, 2), qov::pbDouble(3626, 0.25), qov::pbBool(5024, 1)};
      mh::setAttrs(bar, 3, more);
      qov::pblk arg = qov::pbObject(0, bar);
      // Hands the finished chart to the root. This has to happen before storeTemplate, which is
      // given only the root.
      mh::callMethod(root, nullptr, 3364, 1, &arg);
    }
    mh::storeTemplate("BENCH", "PLOTS", root);
  }
  ~Fixture() { fs::remove_all(library); }
};

// Built on the first call and kept until the program exits, so repetitions share one stored tree.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_RestoreAndWriteStatements(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The restored tree, recorder, symbol table and style all use this child pool, so releasing it
    // drops an iteration's objects together and memory does not pile up.
    mh::Pool* p = f.session.root().pool().makeChild("restore");
    qov::HostObject* root = nullptr;
    if (mh::restoreTemplate("BENCH", "PLOTS", p->record(), &root) != 0) state.SkipWithError("restore failed");
    qov::HostObject* sink = mh::makeEventRecorder(p->record());
    qov::HostObject* symtab = mh::makeSymbolTable(p->record());
    // The method takes its arguments by position, so their order and types matter and the count
    // passed must stay 10.
    qov::pblk a[10] = {qov::pbObject(0, sink),
                       qov::pbCounted(0, qov::PBT_ARRAY, 0, nullptr),
                       qov::pbPtr(0, qov::PBT_OBJECT, mh::globalStringStore()),
                       qov::pbObject(0, symtab),
                       qov::pbObject(0, mh::makeDefaultStyle(p->record())),
                       qov::pbInt32(0, 0),
                       qov::pbInt16(0, 0),
                       qov::pbDouble(0, 96),
                       qov::pbInt32(0, 480),
                       qov::pbInt32(0, 640)};
    if (mh::callMethod(root, nullptr, 3439, 10, a) < 0) state.SkipWithError("scriptOut failed");
    // Freeing the pool is housekeeping and is kept out of the measured time.
    state.PauseTiming();
    f.session.root().pool().releaseChild(p);
    state.ResumeTiming();
  }
  state.counters["statements"] = kPlots;
  // A rate that is then inverted gives seconds per statement: five iterations make 5,000
  // statements, and 2 s for them gives 0.0004, which is 400 microseconds.
  state.counters["per_statement_us"] =
      benchmark::Counter(static_cast<double>(kPlots) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_RestoreAndWriteStatements)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
