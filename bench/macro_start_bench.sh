#!/usr/bin/env bash
# Times the starts of a stored macro of about 200 records, with and without SECURE: one run
# stores it in a library folder; the timed runs call it 2,000 times from there (and 0 times,
# the cost of the run itself). farm-bench pairs the secured macro (A) with the plain one (B).
# The time per start is (2,000-call run - 0-call run) / 2,000.
# Usage: bash bench/macro_start_bench.sh [BUILD_DIR]   (a Release build; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
head -c 32 /dev/urandom > "$out/key"
chmod 600 "$out/key"
mh="$build/bin/minihost"
for kind in plain secure; do
  opt="/ store"; [ "$kind" = secure ] && opt="/ store secure"
  mkdir -p "$out/lib_$kind"
  awk -v opt="$opt" 'BEGIN {
    print "%macro m " opt ";"
    for (i = 1; i <= 33; ++i) print "  %let v" i " = " i "; t" i
    print "%mend m;"
  }' > "$out/define_$kind.mac"
  "$mh" run "$out/define_$kind.mac" --library "lib=$out/lib_$kind" -o STORED_SEARCH=1 -o STORED_LIBREF=lib \
    -o COMPILE_NOTES=1 -o MACRO_KEY_FILE="$out/key" 2>&1 >/dev/null | grep -i compiled | head -1
done
for calls in 2000 0; do
  printf '%%macro loop; %%do i = 1 %%to %s; %%m %%end; %%mend loop;\n%%loop\n' "$calls" > "$out/calls$calls.mac"
done
run() {  # kind calls
  echo "$mh run $out/calls$2.mac --library lib=$out/lib_$1 -o STORED_SEARCH=1 -o STORED_LIBREF=lib -o MACRO_KEY_FILE=$out/key"
}
echo "== 2,000 starts of the stored macro: secure (A) vs plain (B)"
farm-bench -n 5 --vs "$(run plain 2000)" -- $(run secure 2000)
echo "== the run without calls: secure (A) vs plain (B)"
farm-bench -n 5 --vs "$(run plain 0)" -- $(run secure 0)
