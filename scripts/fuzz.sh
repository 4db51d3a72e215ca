#!/usr/bin/env bash
# Builds the fuzzing harnesses of fuzz/ with clang's libFuzzer (and AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for SECONDS (default 60), four at a
# time at a low priority, from the corpora of fuzz/corpus/. Prints per harness the executions,
# the executions per second, the coverage (edges) and the corpus size; exits 1 when a harness
# found a crash, a hang, a leak or a sanitizer report (its input is kept in build-fuzz/findings).
#   FUZZ_SEED=N (default 1) fixes the fuzzers' seed; FUZZ_JOBS=N runs N harnesses at once;
#   FUZZ_ONLY="a b" runs only those harnesses; FUZZ_KEEP=1 adds to fuzz/corpus/ the grown
#   inputs of at most 4 KB that add edges to its seeds (libFuzzer's merge, by set cover).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
bash scripts/setup.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOV_FUZZ=ON >/dev/null
harnesses=${FUZZ_ONLY:-$(sed -n 's/^set(fuzz_harnesses \(.*\))$/\1/p' fuzz/CMakeLists.txt)}
targets=()
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$build" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qovfuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
findings=$root/$build/findings
mkdir -p "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_one() {  # harness
  local h=$1 work=$scratch/$1 rc=0
  mkdir -p "$work/corpus" "$work/tmp" "$work/cwd"
  local dict=()
  [ -f "$root/fuzz/$h.dict" ] && dict=(-dict="$root/fuzz/$h.dict")
  # The harness's working folder and TMPDIR are its own: it leaves nothing elsewhere.
  (cd "$work/cwd" && TMPDIR=$work/tmp nice -n 10 "$root/$build/bin/fuzz_$h" "${dict[@]}" \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -seed="${FUZZ_SEED:-1}" \
     -print_final_stats=1 -artifact_prefix="$findings/$h-" \
     "$work/corpus" "$root/fuzz/corpus/$h") >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/rc"
}

jobs=${FUZZ_JOBS:-4}
for h in $harnesses; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$h" &
done
wait

failed=0
printf '%-18s %12s %8s %8s %8s %s\n' harness executions exec/s edges corpus result
for h in $harnesses; do
  work=$scratch/$h
  rc=$(cat "$work/rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/log" | tail -1 || true)
  edges=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (status $rc)"
    failed=1
  fi
  printf '%-18s %12s %8s %8s %8s %s\n' "$h" "${execs:-?}" "${rate:-?}" "${edges:-?}" "${corp:-?}" "$result"
  if [ "$rc" != 0 ]; then
    grep -E 'ERROR: |runtime error|SUMMARY|Test unit written|==[0-9]+==' "$work/log" | head -20 | sed 's/^/    /'
  fi
  if [ "${FUZZ_KEEP:-0}" = 1 ] && [ "$rc" = 0 ]; then
    # The seeds stay; of the grown inputs of at most 4 KB, a smallest set that covers the edges
    # they add joins them (edges only: hit counts would keep thousands of near-copies).
    cp -r "$root/fuzz/corpus/$h" "$work/merged"
    mkdir -p "$work/small"
    find "$work/corpus" -type f -size -4097c -exec cp {} "$work/small/" \;
    (cd "$work/cwd" && TMPDIR=$work/tmp nice -n 10 "$root/$build/bin/fuzz_$h" -set_cover_merge=1 -use_counters=0 -timeout=10 \
       "$work/merged" "$work/small") >/dev/null 2>&1 || true
    rm -rf "${root:?}/fuzz/corpus/$h" && cp -r "$work/merged" "$root/fuzz/corpus/$h"
  fi
done
exit $failed
