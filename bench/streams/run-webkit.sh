#!/usr/bin/env bash
# Builds the test variant of the application without sanitizers into
# build/bench-app and measures the Stream Selector in it under a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/bench-app
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=OFF -DTARNWICK_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --parallel 2 --target tarnwick-e2e >/dev/null
export TARNWICK_E2E_APP=$build/tests/e2e/tarnwick-e2e
# as in the end-to-end tests: no GPU and no sandbox for the web process here
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WDIO_LOG_LEVEL=silent
exec xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/streams/webkit.mjs" "$@"
