#!/usr/bin/env bash
# Times the starts of a compiled macro of about 200 records, with and without SECURE:
# `minihost run` defines it and calls it 2,000 times; farm-bench pairs the secured run (A)
# with the plain one (B). The time per start is (calls run - definition-only run) / 2,000.
# Usage: bash bench/macro_start_bench.sh [BUILD_DIR]   (a Release build; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
head -c 32 /dev/urandom > "$out/key"
chmod 600 "$out/key"
generate() {  # options calls file
  awk -v opt="$1" -v calls="$2" 'BEGIN {
    print "%macro m " opt ";"
    for (i = 1; i <= 33; ++i) print "  %let v" i " = " i "; t" i
    print "%mend m;"
    print "%macro loop; %do i = 1 %to " calls "; %m %end; %mend loop;"
    print "%loop"
  }' > "$3"
}
for kind in plain secure; do
  opt=""; [ "$kind" = secure ] && opt="/ secure"
  generate "$opt" 2000 "$out/$kind.mac"
  generate "$opt" 0 "$out/${kind}0.mac"
done
mh="$build/bin/minihost"
echo "== records (157/344)"
"$mh" run "$out/secure0.mac" -o COMPILE_NOTES=1 -o MACRO_KEY_FILE="$out/key" 2>&1 >/dev/null | grep -i compiled | head -2
echo "== 2,000 starts: secure (A) vs plain (B)"
farm-bench -n 5 --vs "$mh run $out/plain.mac -o MACRO_KEY_FILE=$out/key" \
  -- "$mh" run "$out/secure.mac" -o MACRO_KEY_FILE="$out/key"
echo "== definitions only: secure (A) vs plain (B)"
farm-bench -n 5 --vs "$mh run $out/plain0.mac -o MACRO_KEY_FILE=$out/key" \
  -- "$mh" run "$out/secure0.mac" -o MACRO_KEY_FILE="$out/key"
