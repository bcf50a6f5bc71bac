#!/usr/bin/env bash
# Runs the end-to-end tests against the real application under a virtual X
# server, on a session bus of their own:
#   run.sh APP TOOL_STUB DRAG_SOURCE CLIPBOARD_TEXT NOTIFICATION_SERVICE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TARNWICK_E2E_APP=$(realpath "$1") TARNWICK_E2E_TOOL=$(realpath "$2") TARNWICK_E2E_DRAG_SOURCE=$(realpath "$3") \
  TARNWICK_E2E_CLIPBOARD_TEXT=$(realpath "$4") TARNWICK_E2E_NOTIFICATION_SERVICE=$(realpath "$5")
# Headless as root: no GPU for compositing, and no user namespaces for the
# web process sandbox inside a container. Test runs only, never the app.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
# No accessibility bus on the test session bus: nothing here reads it.
export NO_AT_BRIDGE=1
# The WebDriver client stays quiet: its failures reach the tests as errors,
# and it would log every refused connection while a test waits for the driver.
export WDIO_LOG_LEVEL=${WDIO_LOG_LEVEL:-silent}
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$here/../support/when-display-answers.sh" node --test --test-concurrency=1 "$here"/*.test.mjs
