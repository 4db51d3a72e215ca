#!/usr/bin/env bash
# Builds minihost and the modules and runs the main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
for m in graftpl expandr bootprep; do
  "$build/bin/minihost" info "$m"
done
