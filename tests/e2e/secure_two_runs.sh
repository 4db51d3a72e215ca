#!/usr/bin/env bash
# Stored and secured macros across two runs of minihost: run 1 stores a secured and a plain
# macro in a library folder with their source, run 2 runs them and copies their source (the
# secured one's is refused); a missing, foreign or too open key, or one changed byte of an
# enciphered record, runs no secured text. The key is in no output or file.
# Usage: secure_two_runs.sh MINIHOST
set -uo pipefail
mh=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir lib
fail() { echo "secure_two_runs: $*"; exit 1; }
hex=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$hex" > key
chmod 600 key
printf '%%macro s / store secure source; SECRET %%mend;\n%%macro p / store source; plain %%mend;\n' > r1.mac
printf '%%s %%p\n' > r2.mac
opts=(--library mylib=lib -o STORED_SEARCH=1 -o STORED_LIBREF=mylib)
"$mh" run r1.mac "${opts[@]}" -o MACRO_KEY_FILE=key > out1 2> log1 || fail "run 1 failed: $(cat log1)"
[ -f lib/QOVMACR.qovcat/S.MACRO ] && [ -f lib/QOVMACR.qovcat/P.MACRO ] || fail "run 1 stored nothing"
grep -rqa SECRET lib && fail "a library file holds the secured text"
"$mh" run r2.mac "${opts[@]}" -o MACRO_KEY_FILE=key > out2 2> log2 || fail "run 2 failed: $(cat log2)"
grep -q 'SECRET plain' out2 || fail "run 2 printed: $(cat out2)"
# %COPY: p's source to the log; s is secured: 157/332, nothing written.
printf '%%copy p / source;\n' > c1.mac
"$mh" run c1.mac "${opts[@]}" > out_c1 2> log_c1 || fail "copy p failed: $(cat log_c1)"
grep -qx '%macro p / store source; plain %mend;' log_c1 || fail "copy p logged: $(cat log_c1)"
printf '%%copy s / source;\n' > c2.mac
if "$mh" run c2.mac "${opts[@]}" -o MACRO_KEY_FILE=key > out_c2 2> log_c2; then fail "copy s: exit 0"; fi
grep -q 'is secured' log_c2 || fail "copy s logged: $(cat log_c2)"
grep -q SECRET out_c2 log_c2 && fail "copy s wrote the secured source"
# Each refused case: no secured text, exit 1, and the message.
refused() {  # name expected-text key-option...
  local name=$1 want=$2
  shift 2
  if "$mh" run r2.mac "${opts[@]}" "$@" > "out_$name" 2> "log_$name"; then fail "$name: exit 0"; fi
  grep -q SECRET "out_$name" && fail "$name: the secured text was printed"
  grep -q "$want" "log_$name" || fail "$name: no '$want' in: $(cat "log_$name")"
}
refused nokey "cipher object of secured macros cannot be created"
head -c 32 /dev/urandom > other
chmod 600 other
refused otherkey "could not be deciphered" -o MACRO_KEY_FILE=other
cp key open
chmod 644 open
refused openkey "group or others" -o MACRO_KEY_FILE=open
# One flipped byte in the first enciphered record of s.
cp lib/QOVMACR.qovcat/S.MACRO s.saved
at=$(grep -obUa HPIC lib/QOVMACR.qovcat/S.MACRO | head -1 | cut -d: -f1)
[ -n "$at" ] || fail "no enciphered record in S.MACRO"
at=$((at + 20))
v=$(od -An -tu1 -j "$at" -N1 lib/QOVMACR.qovcat/S.MACRO | tr -d ' ')
printf "\\$(printf %o $((v ^ 1)))" | dd of=lib/QOVMACR.qovcat/S.MACRO bs=1 seek="$at" conv=notrunc status=none
refused flipped "could not be deciphered" -o MACRO_KEY_FILE=key
cp s.saved lib/QOVMACR.qovcat/S.MACRO
# The key, as hex or as bytes, is in no output and no file of the library.
raw=$(printf '%s' "$hex" | head -c 16)
for f in out* log* lib/QOVMACR.qovcat/*; do
  grep -qa "$raw" "$f" && fail "the key is in $f"
done
echo "secure_two_runs: ok"
