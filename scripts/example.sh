#!/usr/bin/env bash
# Builds minihost and the modules and runs the main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
# The modules bind and describe themselves; then a macro program runs through the word
# scanner and the macro processor: program text on standard output, the log on standard error.
for m in graftpl expandr bootprep; do
  "$build/bin/minihost" info "$m"
done
"$build/bin/minihost" run examples/statements.mac
# Macro definitions compiled into instruction records, listed as read back from their members.
"$build/bin/minihost" run examples/definitions.mac --dump-macros
# Compiled macros invoked and interpreted: parameters, loops, jumps, recursion and scopes.
"$build/bin/minihost" run examples/macros.mac
# %SYSFUNC and the text functions over minihost's function library; its last call names a
# function that does not exist on purpose, so it reports an error and exits 1.
"$build/bin/minihost" run examples/sysfunc.mac || true
# A graph template compiled into a StatGraph tree, kept in a template store, restored and dumped.
"$build/bin/minihost" compile examples/scatter.tpl --store "$build/example-store" --dump
# The stored template rendered over examples/class.csv: the generic document's markup file,
# and the scatter drawn into a PNG beside it.
"$build/bin/minihost" render scatter --store "$build/example-store" --data examples/class.csv --dest gendoc \
  --out "$build/example-out"
"$build/bin/minihost" render scatter --store "$build/example-store" --data examples/class.csv --image png \
  --out "$build/example-out"
# The stored template rendered with the class data set to an HTML page and its PNG.
"$build/bin/minihost" render scatter --store "$build/example-store" --data examples/class.csv --dest html \
  --out "$build/example-html"
# This one assigns a read-only variable on purpose, so it reports an error and exits 1.
"$build/bin/minihost" run examples/opencode.mac || true
