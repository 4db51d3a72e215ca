#!/usr/bin/env bash
# Times `minihost render scatter --data classN.csv --dest html` at 100,000 and 1,000,000 rows
# (the rows of examples/class.csv repeated): wall time and peak memory of plain runs, and the
# split of a run traced for its file events (strace: openat, unlink):
#   start      exec to the markup document's open (the session, the CSV, the JVM started);
#   views      the data buffers: events into the markup file and the Java data model, up to
#              the image object's temporary BMP (render begins);
#   renderer   the JVM drawing the image into the BMP, up to the conversion's read of it;
#   conversion the BMP read and written as the PNG, up to the BMP's removal;
#   rest       insertion into the page, teardown, exit.
# Medians of RUNS runs (3). Usage: bash bench/render_html_bench.sh [BUILD_DIR]   (Release; build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mh="$build/bin/minihost"
runs=${RUNS:-3}
command -v strace >/dev/null || { echo "render_html_bench: strace is needed for the split (apt-get install strace)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mh" compile examples/scatter.tpl --store "$work/store" >/dev/null 2>&1
median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
render() { "$@" "$mh" render scatter --store "$work/store" --data "$work/rows.csv" --dest html --out "$work/out" \
  >/dev/null 2>&1; }
for rows in ${ROWS:-100000 1000000}; do
  awk -v n="$rows" 'NR == 1 { print; next } { line[++k] = $0 } END { for (i = 0; i < n; ++i) print line[i % k + 1] }' \
    examples/class.csv > "$work/rows.csv"
  : > "$work/plain"; : > "$work/split"
  for i in $(seq "$runs"); do
    rm -rf "$work/out"
    render /usr/bin/time -f "%e %M" -o "$work/time"
    [ -s "$work/out/scatter.png" ] || { echo "no image written" >&2; exit 1; }
    cat "$work/time" >> "$work/plain"
    rm -rf "$work/out"
    render strace -f --seccomp-bpf -ttt -e trace=openat,unlink,execve -o "$work/trace"
    awk '
      / execve\(/ && !t0 { t0 = $2 }
      /\.XML", O_WRONLY\|O_CREAT\|O_TRUNC/ && !doc { doc = $2 }
      /\.bmp", O_WRONLY\|O_CREAT\|O_EXCL/ && !bmp { bmp = $2 }
      /\.bmp", O_RDONLY/ && !conv { conv = $2 }
      /unlink\(.*\.bmp"/ && conv && !done { done = $2 }
      /\+\+\+ exited/ { end = $2 }
      END { printf "%.3f %.3f %.3f %.3f %.3f %.3f\n", end - t0, doc - t0, bmp - doc, conv - bmp, done - conv, end - done }
    ' "$work/trace" >> "$work/split"
  done
  read -r wall peak < <(median < "$work/plain")
  read -r total start views renderer conversion rest < <(median < "$work/split")
  printf "rows %d: %.2f s wall, peak memory %.0f MB; traced %.2f s = start %.2f + views %.2f + renderer %.2f + PNG conversion %.2f + rest %.2f\n" \
    "$rows" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$total" "$start" "$views" "$renderer" "$conversion" "$rest"
done
