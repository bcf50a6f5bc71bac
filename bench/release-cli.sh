#!/usr/bin/env bash
# Builds the release tarnwick-cli the benchmarks time (build/bench, without
# sanitizers, tests or the shell) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=OFF \
    -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_SHELL=OFF >/dev/null
fi
cmake --build "$build" --parallel 2 --target tarnwick-cli >/dev/null
echo "$PWD/$build/backend/tarnwick-cli"
