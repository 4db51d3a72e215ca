// Storing and restoring a tree of 100,000 components through the template store: the tree
// is made once through graftpl's StgComponent (100 components of 999 children each under one
// root), then stored as member TREE of a temporary library and restored from it. Reports the
// member's bytes and the process's peak resident memory.
// Run a Release build: build/bin/bench_template_store --benchmark_repetitions=5.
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

// With the root this makes 1 + 100 * (1 + 999) = 100,001 components, the figure BM_StoreTemplate
// reports.
constexpr int kGroups = 100;
constexpr int kPerGroup = 999;

// Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is a high-water mark of the
// whole process, so it never falls: the restore figure also covers the building of the tree and
// any store that ran before.
double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Fixture {
  mh::Session session;
  fs::path library;
  qov::HostObject* root = nullptr;
  Fixture() {
    // The process id keeps two runs at the same time out of each other's directory.
    library = fs::temp_directory_path() / ("qovbench-" + std::to_string(getpid()));
    fs::create_directories(library);
    mh::assignLibrary("BENCH", library.string());
    qov::MemoryPool* pool = session.root().pool().record();
    auto make = [&] {
      qov::HostObject* o = nullptr;
      mh::createObject("template", "StgComponent", pool, &o);
      return o;
    };
    auto add = [](qov::HostObject* parent, qov::HostObject* child) {
      qov::pblk arg = qov::pbObject(0, child);
      return mh::callMethod(parent, nullptr, 3364, 1, &arg);
    };
    qov::Skey name = mh::internText(nullptr, "component");
    root = make();
    for (int g = 0; g < kGroups; ++g) {
      qov::HostObject* group = make();
      for (int i = 0; i < kPerGroup; ++i) {
        qov::HostObject* c = make();
        // Every child carries the same interned name and its own number, 0 to 998, which starts
        // again in each group.
        qov::pblk v[2] = {qov::pbSkey(138, name), qov::pbDouble(924, i)};
        mh::setAttrs(c, 2, v);
        add(group, c);
      }
      add(root, group);
    }
  }
  ~Fixture() { fs::remove_all(library); }
};

// The tree is built on the first call, ahead of the timing loops, and then shared, so repetitions
// do not build it again.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StoreTemplate(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    if (mh::storeTemplate("BENCH", "TREE", f.root) != 0) state.SkipWithError("store failed");
  state.counters["components"] = 1 + kGroups * (1 + kPerGroup);
  state.counters["member_bytes"] = static_cast<double>(fs::file_size(f.library / "TEMPLATES.qovcat" / "TREE.TEMPLATE"));
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_RestoreTemplate(benchmark::State& state) {
  Fixture& f = fixture();
  // Storing here, outside the loop, lets the restore run on its own under a benchmark filter.
  if (mh::storeTemplate("BENCH", "TREE", f.root) != 0) state.SkipWithError("store failed");
  for (auto _ : state) {
    // Each pass restores into a child pool of its own, so releasing that pool drops the whole tree
    // at once, with the clock stopped.
    mh::Pool* p = f.session.root().pool().makeChild("restore");
    qov::HostObject* out = nullptr;
    if (mh::restoreTemplate("BENCH", "TREE", p->record(), &out) != 0) state.SkipWithError("restore failed");
    state.PauseTiming();
    f.session.root().pool().releaseChild(p);
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peakMegabytes();
}

BENCHMARK(BM_StoreTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestoreTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
