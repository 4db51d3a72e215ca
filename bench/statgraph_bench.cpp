// One template with N distinct expressions and N data terms: each expression compiled
// through parseExpression, each term recorded through addUnresolved, then the StatGraph
// stored and restored. Reports the time per N, the template pool's bytes and the process's
// peak resident memory; 1,000 against 10,000 shows whether the work grows linearly.
// Run a Release build: build/bin/bench_statgraph --benchmark_repetitions=3.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/method.h"
#include "host/atoms.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/session.h"
#include "xob/core/classdef.h"
#include "xob/core/route.h"
#include "xob/core/statgraph.h"

int32_t stggrph(qov::ClassRequest** request);
int32_t stggrpg(qov::ClassRequest** request);
// Supplies the symbol for the linker; in this program any caller gets a null grammar block. It
// needs C linkage so that the unmangled name matches.
extern "C" qov::GrammarBlock* stgstgr() { return nullptr; }

namespace {

// Answers class requests for STGLAYOUT with TEMPLATE.STGCOMPONENT as its parent and the data size
// of StgComponentData, so the layout has no data structure of its own.
int32_t layoutHandler(qov::ClassRequest** rq) {
  return xob::handleClassRequest(rq, {"TEMPLATE", "STGLAYOUT", "TEMPLATE.STGCOMPONENT", {}, 0, {},
                                      sizeof(xob::StgComponentData), 1, false, {}});
}

// The classes this program's provider can route. A further template class used in the benchmark
// would need a row here.
constexpr xob::TemplateRoute kRoutes[] = {{"StatGraph", &stggrph, &stggrpg},
                                          {"StgComponent", &xob::stgcmpn, nullptr},
                                          {"StgLayout", &layoutHandler, nullptr}};

// Stands in for a module entry point. The variadic signature lets it be registered without a cast,
// and arguments after request are not read.
int32_t entry(int64_t flag, qov::ClassRequest** request, ...) {
  static const xob::RouteTables t = {kRoutes, {}, nullptr, nullptr, nullptr};
  return xob::routeClassRequest(t, flag, request);
}

double peakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ExpressionsStoreRestore(benchmark::State& state) {
  mh::Session session;
  // Each benchmark run makes its own session, so the global anchor has to be pointed at the new
  // one before objects are created.
  v_global_gcb_anchor = session.gcb();
  mh::setFamilyProvider("template", &entry);
  const int n = static_cast<int>(state.range(0));
  // The texts are built before timing starts. For i = 7 they are "MEAN(x7, GROUP=g) + y7*2" and
  // "t7", so no two entries are alike.
  std::vector<std::string> exprs, terms;
  for (int i = 0; i < n; ++i) {
    exprs.push_back("MEAN(x" + std::to_string(i) + ", GROUP=g) + y" + std::to_string(i) + "*2");
    terms.push_back("t" + std::to_string(i));
  }
  double pool_bytes = 0;
  size_t stream_bytes = 0;
  for (auto _ : state) {
    mh::Pool* pool = session.root().pool().makeChild("template");
    qov::HostObject* sg = nullptr;
    if (mh::createObject("template", "StatGraph", pool->record(), &sg) < 0) state.SkipWithError("no StatGraph");
    xob::StatGraphData* d = xob::statGraphOf(sg);
    qov::pblk kind = qov::pbInt32(0, 1);
    // Called once per graph, before the first expression is parsed.
    mh::callMethod(sg, nullptr, xob::M_NEWLAYOUT, 1, &kind);
    // One buffer is reused, so each parse overwrites the name from the one before; the benchmark
    // looks only at the return code.
    char name[xob::kNameBuffer];
    for (int i = 0; i < n; ++i) {
      int32_t len = 0;
      if (xob::parseExpression(d, sg, 29, exprs[i].data(), static_cast<int32_t>(exprs[i].size()), name, &len) < 0)
        state.SkipWithError("expression refused");
      if (xob::addUnresolved(&d->ctx, mh::internText(nullptr, terms[i]), 7, 3) < 0) state.SkipWithError("term refused");
    }
    std::vector<uint8_t> bytes;
    if (mh::persistTree(sg, &bytes) < 0) state.SkipWithError("store failed");
    qov::HostObject* back = nullptr;
    // Restores into the pool that still holds the original, so pool_MB covers both trees. The
    // stored stream is in a separate vector and is reported as stream_bytes.
    if (mh::restoreTree(bytes.data(), bytes.size(), pool->record(), &back) < 0) state.SkipWithError("restore failed");
    // Has to be read before releaseChild. The counters show the values from the last iteration.
    pool_bytes = static_cast<double>(pool->bytesInUse());
    stream_bytes = bytes.size();
    state.PauseTiming();
    session.root().pool().releaseChild(pool);
    state.ResumeTiming();
  }
  state.counters["pool_MB"] = pool_bytes / (1024.0 * 1024.0);
  state.counters["stream_bytes"] = static_cast<double>(stream_bytes);
  state.counters["peak_MB"] = peakMegabytes();
  // Removes the provider once the loop is done; the next size registers it again.
  mh::setFamilyProvider("template", nullptr);
}

// Three iterations for each size. If the work grows linearly, 10,000 takes about ten times as long
// as 1,000, and 20,000 twice as long as 10,000.
BENCHMARK(BM_ExpressionsStoreRestore)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
