#!/usr/bin/env bash
# Times `minihost render` of a generic document over 1,000,000 rows of 3 numeric columns
# (a scatter plot of a by b and a series plot of a by c): seconds, MB/s of the written
# markup and the peak memory, median of 3 runs.
# Usage: bash bench/render_gendoc_bench.sh [BUILD_DIR]   (a Release build; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${ROWS:-1000000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
awk -v n="$rows" 'BEGIN { print "a,b,c"; for (i = 0; i < n; ++i) printf "%d,%.2f,%.3f\n", i, i * 0.5, (i % 977) / 7 }' > "$out/rows.csv"
cat > "$out/bench.tpl" <<'TPL'
define statgraph bench;
  begingraph;
    layout overlay;
      scatterplot x=a y=b;
      seriesplot x=a y=c;
    endlayout;
  endgraph;
end;
TPL
mh="$build/bin/minihost"
"$mh" compile "$out/bench.tpl" --store "$out/store" >/dev/null 2>&1
for i in 1 2 3; do
  /usr/bin/time -f "%e %M" -o "$out/time.$i" "$mh" render bench --store "$out/store" --data "$out/rows.csv" \
    --dest gendoc --out "$out/o" >/dev/null 2>&1
done
bytes=$(stat -c %s "$out/o/bench.xml")
sort -n "$out"/time.* | sed -n 2p | awk -v b="$bytes" -v n="$rows" '{
  printf "rows %d, document %.1f MB: %.2f s, %.1f MB/s of markup, peak memory %.0f MB\n", n, b / 1e6, $1, b / 1e6 / $1, $2 / 1024 }'
