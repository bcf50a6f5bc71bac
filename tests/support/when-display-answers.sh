#!/usr/bin/env bash
# Runs a command once the X server named by DISPLAY answers (up to 10 s): a
# virtual server that has just started may not take connections yet.
set -euo pipefail
for _ in $(seq 100); do
  xdpyinfo >/dev/null 2>&1 && exec "$@"
  sleep 0.1
done
echo "when-display-answers: the X server $DISPLAY does not answer" >&2
exit 1
