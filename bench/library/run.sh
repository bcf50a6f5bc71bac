#!/usr/bin/env bash
# Figures for big libraries, each against a yardstick timed in the same run
# with bench/pair.py (A and B alternate; medians quoted):
#  - scanning a generated tree of 100,000 entries against `find` with the
#    same filter (target ratio <= 1.5);
#  - the harness's peak RSS holding the probe results of 10,000 files
#    (target <= 150 MB), the size of get_probe_results' JSON for them, and
#    the time to serialize it (the run with get_probe_results against the
#    same run without it; and the reply's round trip in a running harness
#    against Python's json.dumps of the same results).
# The 10,000 records are generated: seed_cache.py files them in the probe
# cache under the stamps of 10,000 empty files, so the probe run answers
# every file from the cache and identifies nothing.
#
#   bench/library/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench
cli=$(bench/release-cli.sh)

# FOLDERS folders of PER entries: 70% .mkv, 10% .mp4, 20% other files, all empty.
make_tree() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
root, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for f in range(folders):
    d = os.path.join(root, "Show %04d" % f, "Season 1")
    os.makedirs(d)
    for i in range(per - 2 if f == 0 else per - 1):  # the folders count as entries too
        ext = ".mkv" if i % 10 < 7 else ".mp4" if i % 10 == 7 else ".srt"
        open(os.path.join(d, "Show S01E%03d%s" % (i, ext)), "w").close()
PY
}

scan_tree=$PWD/$build/bench-library-scan
probe_tree=$PWD/$build/bench-library-probe
[ -d "$scan_tree" ] || { make_tree "$scan_tree.tmp" 1000 100 && mv "$scan_tree.tmp" "$scan_tree"; }
[ -d "$probe_tree" ] || { make_tree "$probe_tree.tmp" 125 100 && mv "$probe_tree.tmp" "$probe_tree"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
echo "entries in the scan tree: $(find "$scan_tree" -mindepth 1 | wc -l)"

printf '{"cmd":"scan","args":{"paths":["%s"]}}\n' "$scan_tree" > "$work/scan.jsonl"
echo "== scan of 100,000 entries (A: tarnwick-cli scan, B: find with the same filter)"
python3 bench/pair.py -n 5 "exec $cli invoke < $work/scan.jsonl" \
  "find $scan_tree \\( -iname '*.mkv' -o -iname '*.mp4' \\) \\( -type f -o -type l \\)"

python3 bench/library/seed_cache.py "$cli" "$probe_tree" "$XDG_CACHE_HOME/tarnwick/probe-cache.json"
probe='{"cmd":"scan","args":{"paths":["'$probe_tree'"]}}
{"cmd":"probe_files","args":{"onEvent":{"$channel":1}}}
{"wait":1}'
printf '%s\n' "$probe" > "$work/held.jsonl"
printf '%s\n{"cmd":"get_probe_results"}\n' "$probe" > "$work/served.jsonl"

"$cli" invoke < "$work/served.jsonl" > "$work/out.jsonl"
results=$(grep '"reply":"get_probe_results"' "$work/out.jsonl")
count=$(printf '%s' "$results" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["ok"]))')
[ "$count" -eq 10000 ] || { echo "expected 10000 results, got $count" >&2; exit 1; }
identified=$(grep -c '"file_done"' "$work/out.jsonl")
echo "results held: $count (file_done events: $identified)"
echo "get_probe_results JSON: $(printf '%s' "$results" | wc -c) bytes for 10,000 files"

echo "== the time to serialize them, in a harness that holds them"
python3 bench/library/reply_time.py "$cli" "$probe_tree"

echo "== 10,000 probed files held, then served (A: with get_probe_results, B: without)"
python3 bench/pair.py -n 5 "exec $cli invoke < $work/served.jsonl" "exec $cli invoke < $work/held.jsonl"
