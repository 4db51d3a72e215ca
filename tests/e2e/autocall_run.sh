#!/usr/bin/env bash
# Autocall as a user runs it: greet is defined only in lib/greet.qov; two calls print both
# greetings, a %LET takes the macro's text, and an undefined name keeps its text with 157/21.
# Usage: autocall_run.sh MINIHOST
set -uo pipefail
mh=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "autocall_run: $*"; exit 1; }
mkdir lib
printf '%%macro greet(w); hello &w %%mend;\n' > lib/greet.qov
printf '%%greet(you) %%greet(all)\n%%let v = %%greet(x);\n%%put v=&v;\n' > prog.mac
"$mh" run prog.mac -o 'AUTOCALL_LIBS="lib"' > out 2> log || fail "run failed: $(cat log)"
grep -q 'hello you' out && grep -q 'hello all' out || fail "printed: $(cat out)"
grep -q 'v=hello x' log || fail "logged: $(cat log)"
printf '%%nothere(1)\n' > none.mac
"$mh" run none.mac -o 'AUTOCALL_LIBS=("lib")' > out2 2> log2 || fail "run 2 failed: $(cat log2)"
grep -q '%nothere(1)' out2 || fail "printed: $(cat out2)"
[ "$(grep -c 'was not found' log2)" = 1 ] || fail "logged: $(cat log2)"
echo "autocall_run: ok"
