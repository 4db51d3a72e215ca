#!/usr/bin/env bash
# The macro processor against GNU m4 on the same work, one run, medians of 5 (farm-bench):
#   loop: %do i=1 %to &n; %let s=%eval(&s+&i*2); %end; against m4's forloop with define and
#         eval, at N = 46,340 (equal output) and 1,000,000 (m4 counts modulo 2^32);
#   recursion: d(n) = %eval(%d(n-1) + 1) against m4's incr(rec(decr(n))), 200 calls at depth
#         1,000 in one program and 20 at depth 10,000 in another;
#   straight-line: 100,000 lines %let s = %eval(&s + K*2); against define(`s', eval(s + K*2));
#   text: 200,000 lines of two & references to a 94-byte value against two m4 macro calls;
#   let/put: 200,000 lines %let i = N; %let v&i = value &i of line; %put &&v&i; against
#         define, define and indir;
#   pass-through: 50 MB of macro-free text against cat (and its rate in GB/s).
# Prints the time per iteration or per level (an empty program's time taken off) and the
# ratio ours/m4. A report: it sets no bound.
# Usage: bash bench/vs_m4.sh [BUILD_DIR]   (a Release build; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v m4 >/dev/null || { apt-get install -y m4 >/dev/null 2>&1 || sudo apt-get install -y m4 >/dev/null; }
mh="$build/bin/minihost"
[ -x "$mh" ] || { echo "vs_m4.sh: build minihost first ($mh)"; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The median wall seconds of a command (farm-bench, 5 runs).
median() {
  farm-bench -n 5 --timeout 600 -- "$@" 2>&1 | awk '/^A wall s/ { print $4 }'
}

# Programs: ours (.mac) and m4's (.m4).
loop_mac() {
  printf '%%let s = 0;\n%%macro l(n); %%do i=1 %%to &n; %%let s=%%eval(&s+&i*2); %%end; %%mend l;\n%%l(%s)\n%%put &s;\n' "$1"
}
loop_m4() {
  cat <<EOF
define(\`forloop', \`pushdef(\`\$1', \`\$2')_forloop(\$@)popdef(\`\$1')')dnl
define(\`_forloop', \`\$4\`'ifelse(\$1, \`\$3', \`', \`define(\`\$1', incr(\$1))\$0(\$@)')')dnl
define(\`s', 0)dnl
forloop(\`i', 1, $1, \`define(\`s', eval(s + i * 2))')dnl
s
EOF
}
rec_mac() {  # depth repetitions
  printf '%%macro d(n); %%if &n = 0 %%then 0; %%else %%eval(%%d(%%eval(&n - 1)) + 1); %%mend d;\n'
  for ((k = 0; k < $2; k++)); do printf '%%put %%d(%s);\n' "$1"; done
}
rec_m4() {
  printf "define(\`rec', \`ifelse(\$1, 0, 0, \`incr(rec(decr(\$1)))')')dnl\n"
  for ((k = 0; k < $2; k++)); do printf 'rec(%s)\n' "$1"; done
}

printf '' > "$out/empty.mac"
printf '' > "$out/empty.m4"
t_empty_ours=$(median "$mh" run "$out/empty.mac")
t_empty_m4=$(median m4 "$out/empty.m4")
echo "empty program: ours ${t_empty_ours} s, m4 ${t_empty_m4} s"

report() {  # label units ours_seconds m4_seconds
  awk -v l="$1" -v u="$2" -v a="$3" -v b="$4" -v ea="$t_empty_ours" -v eb="$t_empty_m4" 'BEGIN {
    pa = (a - ea) / u; pb = (b - eb) / u
    if (pa < 0) pa = 0
    if (pb <= 0) pb = 1e-12
    printf "%-34s ours %9.3f us  m4 %9.3f us  ours/m4 %6.2f   (wall %s s vs %s s)\n", l, pa * 1e6, pb * 1e6, pa / pb, a, b
  }'
}

for n in 46340 1000000; do
  loop_mac "$n" > "$out/loop$n.mac"
  loop_m4 "$n" > "$out/loop$n.m4"
  ours=$("$mh" run "$out/loop$n.mac" 2>&1 >/dev/null | tail -1)
  theirs=$(m4 "$out/loop$n.m4" | tail -1)
  echo "loop N=$n: ours prints $ours, m4 prints $theirs"
  report "loop, per iteration, N=$n" "$n" "$(median "$mh" run "$out/loop$n.mac")" "$(median m4 "$out/loop$n.m4")"
done

for spec in "1000 200" "10000 20"; do
  set -- $spec
  rec_mac "$1" "$2" > "$out/rec$1.mac"
  rec_m4 "$1" "$2" > "$out/rec$1.m4"
  report "recursion, per level, depth $1 x$2" "$(($1 * $2))" "$(median "$mh" run "$out/rec$1.mac")" \
    "$(median m4 -L 0 "$out/rec$1.m4")"
done

# The numbered cases: one figure per line (or per statement line) of the program.
seq 1 100000 | awk '{ printf "%%let s = %%eval(&s + %d*2);\n", $1 } BEGIN { print "%let s = 0;" } END { print "%put &s;" }' \
  > "$out/let.mac"
seq 1 100000 | awk '{ printf "define(`s\x27, eval(s + %d*2))dnl\n", $1 } BEGIN { print "define(`s\x27, 0)dnl" } END { print "s" }' \
  > "$out/let.m4"
echo "straight-line %let/%eval: ours prints $("$mh" run "$out/let.mac" 2>&1 >/dev/null | tail -1), m4 prints $(m4 "$out/let.m4" | tail -1)"
report "(1) %let s=%eval(&s+K*2), per line" 100000 "$(median "$mh" run "$out/let.mac")" "$(median m4 "$out/let.m4")"

value='Ninety-four bytes of text: the quick brown fox jumps over the lazy dog, then back again home.'
value=${value:0:94}
{ printf '%%let v = %s;\n' "$value"; awk 'BEGIN { for (k = 0; k < 200000; k++) print "&v &v" }'; } > "$out/text.mac"
{ printf 'define(`v\x27, `%s\x27)dnl\n' "$value"; awk 'BEGIN { for (k = 0; k < 200000; k++) print "v v" }'; } > "$out/text.m4"
cmp -s <("$mh" run "$out/text.mac" 2>/dev/null) <(m4 "$out/text.m4") && echo "text expansion: the same output" \
  || echo "text expansion: the outputs differ"
report "(4) two & references, per line" 200000 "$(median "$mh" run "$out/text.mac")" "$(median m4 "$out/text.m4")"

seq 1 200000 | awk '{ printf "%%let i = %d; %%let v&i = value &i of line; %%put &&v&i;\n", $1 }' > "$out/letput.mac"
seq 1 200000 | awk '{ printf "define(`i\x27, %d)define(`v\x27i, `value \x27i` of line\x27)indir(`v\x27i)\n", $1 }' \
  > "$out/letput.m4"
report "(5) %let/%let/%put, per line" 200000 "$(median "$mh" run "$out/letput.mac")" "$(median m4 "$out/letput.m4")"

awk 'BEGIN { l = "A line of plain text with no macro triggers in it, repeated to fill fifty megabytes...."
  for (n = 0; n + length(l) + 1 <= 50000000; n += length(l) + 1) print l }' > "$out/plain.txt"
t_ours=$(median "$mh" run "$out/plain.txt")
t_cat=$(median cat "$out/plain.txt")
awk -v a="$t_ours" -v b="$t_cat" 'BEGIN {
  printf "(6) 50 MB pass-through: ours %s s (%.2f GB/s), cat %s s, ours/cat %.2f\n", a, 0.05 / a, b, a / b }'
