#!/usr/bin/env bash
# Builds the release tarnwick-cli of an earlier revision, for a baseline
# measured in the same run, and prints its path. The sources come from git
# (git archive) into a scratch folder outside the repository, which is
# reused while the revision stays the same.
#
#   bench/cache/baseline.sh REVISION
set -euo pipefail
cd "$(dirname "$0")/../.."
revision=$(git rev-parse --short "${1:?give the revision to build}")
scratch=${TMPDIR:-/tmp}/tarnwick-baseline-$revision
if [ ! -f "$scratch/build/backend/tarnwick-cli" ]; then
  rm -rf "$scratch"
  mkdir -p "$scratch/src"
  git archive "$revision" | tar -x -C "$scratch/src"
  # The pages the harness embeds are built with this checkout's packages.
  [ -d node_modules ] && ln -s "$PWD/node_modules" "$scratch/src/node_modules"
  if ! { cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=OFF \
           -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_SHELL=OFF &&
         cmake --build "$scratch/build" --parallel 2 --target tarnwick-cli; } > "$scratch/build.log" 2>&1; then
    tail -20 "$scratch/build.log" >&2
    echo "baseline.sh: the build of $revision failed (whole log: $scratch/build.log)" >&2
    exit 1
  fi
fi
echo "$scratch/build/backend/tarnwick-cli"
