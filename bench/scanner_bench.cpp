// Throughput of `minihost run` over a 10 MB program file: plain text, and text with four &
// references a line resolved through a value slot of a test-double table. Each iteration
// reads the file and writes the program text to /dev/null. Reports bytes per second; run a
// Release build: build/bin/bench_scanner --benchmark_repetitions=5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "minihost/exports.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"

namespace {

constexpr size_t kSize = 10u << 20;

int32_t lookup(qov::TaskCtx* t, const char* name, int32_t len, char** text, int32_t* tl, int32_t, char*) {
  static const char value[] = "resolved_value";
  auto* copy = static_cast<char*>(mh::Environment::of(t->env)->pool().allocate(sizeof value, 8196));
  std::memcpy(copy, value, sizeof value);
  *text = copy;
  *tl = static_cast<int32_t>(sizeof value - 1);
  return 1;
}

std::string program(bool references) {
  const std::string plain = "data work.out; set work.in(keep=a b c); where x > 10 and y = 'it''s'; run;\n";
  const std::string refs = "data &lib..out; set &lib..in; total = &n * 2; label t = \"&title\"; run;\n";
  const std::string& line = references ? refs : plain;
  std::string p;
  p.reserve(kSize + line.size());
  while (p.size() < kSize) p += line;
  return p;
}

void scan(benchmark::State& state, bool references) {
  mh::SessionConfig config;
  config.run_environment_hooks = false;
  mh::Session session(config);
  static void* table[62] = {};
  table[qov::kSlotSymgc] = reinterpret_cast<void*>(&lookup);
  reinterpret_cast<hs_type_hiexprt*>(session.slots().get(hs_vec_hiexprt, hs_slot_hiexprt))(
      qov::kMacroTableCode, table, nullptr, 0, 0, 0);
  const std::string text = program(references);
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     (references ? "/bench_scanner_refs.txt" : "/bench_scanner_plain.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::FILE* sink = std::fopen("/dev/null", "wb");
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(mh::runProgramFile(path, sink, &error));
  std::fclose(sink);
  std::remove(path.c_str());
  mh::clearExports();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_PlainText(benchmark::State& state) { scan(state, false); }
void BM_References(benchmark::State& state) { scan(state, true); }
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_References)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
