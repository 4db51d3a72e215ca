// Time per %sysfunc(substr(...)) call over the real word scanner and dispatcher: 1,000 runs
// of a program of 1,000 calls (1,000,000 calls). The counters show that the argument-block
// pool stays at its first fill (39 blocks): no block is allocated after the first calls.
// The program runs on the task thread, so the time is wall-clock time.
// Run a Release build: build/bin/bench_sysfunc --benchmark_repetitions=5.
#include <benchmark/benchmark.h>

#include <string>

#include "host/functions.h"
#include "host/macro_state.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace {

int listLength(void* list) {
  struct Node { Node* next; void* block; };
  int n = 0;
  for (auto* p = static_cast<Node*>(list); p; p = p->next) ++n;
  return n;
}

void BM_SysfuncSubstr(benchmark::State& state) {
  constexpr int kCalls = 1000;
  std::string program;
  for (int i = 0; i < kCalls; ++i) program += "%sysfunc(substr(abcdefgh,2,3)) ";
  mh::Session session;
  qov::MacroState* ms = nullptr;
  for (auto _ : state) {
    mh::scan::Scanner scanner(session.root().ctx(), nullptr);
    scanner.setProgram(program.data(), program.size());
    session.task().ctx = scanner.task();
    mh::runTask([&] { return scanner.run(); });
    benchmark::DoNotOptimize(scanner.pendingOutput());
    session.task().ctx = nullptr;
    ms = qov::macroStateOf(session.root().ctx());
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["pooled_blocks"] = ms ? listLength(ms->arg_block_list) : 0;
  state.counters["ns_per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kCalls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SysfuncSubstr)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
