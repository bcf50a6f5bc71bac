#!/usr/bin/env bash
# Runs installed.test.mjs against the application installed under PREFIX,
# under a virtual X server on a session bus of its own:  run_installed.sh PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TARNWICK_INSTALLED_PREFIX=$1 TARNWICK_E2E_APP=$1/bin/tarnwick
# Headless as root: as in tests/e2e/run.sh, for test runs only.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# No accessibility bus on the test session bus: nothing here reads it.
export NO_AT_BRIDGE=1
export WDIO_LOG_LEVEL=${WDIO_LOG_LEVEL:-silent}
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$here/../support/when-display-answers.sh" node --test --test-concurrency=1 "$here/installed.test.mjs"
