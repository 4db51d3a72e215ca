// Time per evaluation of yjeval (slot 8 of xmactbl) over the real word scanner: 1,000,000
// small %EVAL expressions and 1,000,000 %SYSEVALF ones, cycling through a few shapes.
// Run a Release build: build/bin/bench_eval --benchmark_repetitions=5.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "host/eval.h"
#include "minihost/exports.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"

namespace {

using EvalFn = int32_t (*)(qov::TaskCtx*, qov::EvalRequest*, void*, int32_t);

// Times one evaluation per iteration, including the strlen, the pool allocation, the copy of the
// text and the release of the result. flags selects integer or floating-point evaluation.
void evaluate(benchmark::State& state, const char* const* shapes, int count, int32_t flags) {
  mh::Session session;
  mh::scan::Scanner scanner(session.root().ctx(), nullptr);
  scanner.setProgram("", 0);
  session.task().ctx = scanner.task();
  auto yjeval = reinterpret_cast<EvalFn>(mh::exportedSlot(qov::kMacroTableCode, 8));
  qov::MemoryPool* pool = session.root().ctx()->principal->pool;
  int i = 0;
  for (auto _ : state) {
    // With five shapes, 1,000,000 iterations evaluate each one 200,000 times.
    const char* text = shapes[i++ % count];
    size_t n = std::strlen(text);
    qov::EvalRequest r{};
    // Each evaluation gets a fresh pool copy with its terminating null, which length leaves out:
    // "1+2*3" takes 6 bytes and has length 5.
    r.text = static_cast<char*>(pool->allocate(pool, n + 1, 0x2004, pool));
    std::memcpy(r.text, text, n + 1);
    r.length = static_cast<uint16_t>(n);
    int32_t rc = yjeval(scanner.task(), &r, nullptr, flags);
    if (rc != 0) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(r.result);
    pool->release(pool, r.result, -1, 4, pool);
  }
  // scanner is declared after session and so destroyed first; the session must not keep the task
  // pointer it got from it.
  session.task().ctx = nullptr;
}

const char* const kIntegerShapes[] = {"1+2*3", "(10-4)/2", "7 > 3 and 2 < 5", "2**10", "-5+12"};
const char* const kFloatShapes[] = {"1.5+2.25", "10/4", "2.5*4 > 9", "2**0.5", "-0.5*3"};

// The count passed here must equal the number of entries in the array, since evaluate indexes with
// i % count.
void BM_Eval(benchmark::State& state) { evaluate(state, kIntegerShapes, 5, qov::kEvalInteger); }
void BM_Sysevalf(benchmark::State& state) { evaluate(state, kFloatShapes, 5, qov::kEvalFloat); }
BENCHMARK(BM_Eval)->Iterations(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Sysevalf)->Iterations(1000000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
