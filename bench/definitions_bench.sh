#!/usr/bin/env bash
# Times `minihost run` over generated macro definitions of 10,000 and 100,000 lines (text,
# %IF/%ELSE, %DO, %LET, %PUT): wall, cpu and peak memory as farm-bench reports them.
# Usage: bash bench/definitions_bench.sh [BUILD_DIR]   (a Release build; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
generate() {  # lines file
  awk -v n="$1" 'BEGIN {
    print "%macro big(a, b=1);"
    for (i = 1; i <= n - 2; i += 5) {
      print "  data step" i "; x = &a + " i "; run;"
      print "  %if &b > " i " %then small; %else large;"
      print "  %do j = 1 %to 3; item&j %end;"
      print "  %let v" i " = " i ";"
      print "  %put line " i ";"
    }
    print "%mend big;"
  }' > "$2"
}
for lines in 10000 100000; do
  generate "$lines" "$out/def$lines.mac"
  echo "== $lines lines"
  farm-bench -n 5 --timeout 300 -- "$build/bin/minihost" run "$out/def$lines.mac"
done
