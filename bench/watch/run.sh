#!/usr/bin/env bash
# Figures for `tarnwick-cli watch`, each against a yardstick in the same run:
#  - a tree of 100,000 entries (1,000 folders; 45% of the files .mkv or .mp4,
#    the rest subtitles, artwork and the like) with a warm probe cache: the
#    time from start to ready and the watcher's peak memory, with --initial
#    (every file looked at, none needing a tool) and without, against `find`
#    listing the media files of the same tree (bench/pair.py);
#  - from a file's close to the start of its processing: the median over
#    files copied into a watched folder one after another (target < 1 s
#    beyond the watcher's settle time, 5 s by default).
# The probe records are generated (bench/library/seed_cache.py) under the
# stamps of empty files, as bench/library does.
#
#   bench/watch/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench
cli=$(bench/release-cli.sh)

tree=$PWD/$build/bench-watch-tree
if [ ! -d "$tree" ]; then
  python3 - "$tree.tmp" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(1000):
    d = os.path.join(root, "Show %04d" % f, "Season 1")
    os.makedirs(d)
    for i in range(98 if f == 0 else 99):  # the folders count as entries too
        ext = (".mkv" if i % 20 < 8 else ".mp4" if i % 20 == 8 else
               ".srt" if i % 20 < 14 else ".nfo" if i % 20 < 17 else ".jpg")
        open(os.path.join(d, "Show S01E%03d%s" % (i, ext)), "w").close()
PY
  mv "$tree.tmp" "$tree"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
echo "entries in the tree: $(find "$tree" -mindepth 1 | wc -l), media files: $(find "$tree" -name '*.mkv' -o -name '*.mp4' | wc -l)"
python3 bench/library/seed_cache.py "$cli" "$tree" "$XDG_CACHE_HOME/tarnwick/probe-cache.json"

find_media="find $tree \\( -iname '*.mkv' -o -iname '*.mp4' \\) \\( -type f -o -type l \\) >/dev/null"
echo "== start to ready, --initial, warm probe cache (A: watch --initial, B: find)"
python3 bench/watch/until_ready.py "$cli" watch --initial "$tree"
python3 bench/pair.py -n 5 "python3 bench/watch/until_ready.py $cli watch --initial $tree" "$find_media"
echo "== start to ready, watching only (A: watch, B: find)"
python3 bench/watch/until_ready.py "$cli" watch "$tree"
python3 bench/pair.py -n 5 "python3 bench/watch/until_ready.py $cli watch $tree" "$find_media"

echo "== from a file's close to the start of its processing"
python3 bench/watch/latency.py "$cli" 21
