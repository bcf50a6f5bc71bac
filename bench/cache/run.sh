#!/usr/bin/env bash
# The probe cache at 100,000 files, against today's JSON cache (the
# revision before the database, built from git by bench/cache/baseline.sh)
# and other yardsticks, all in the same run:
#  - opening the cache and looking up one file with 100,000 entries: a
#    harness identifying one file from the cache, against the same with a
#    cache of 100 entries (target: under 50 ms to the first answer);
#  - a warm probe run over 100,000 files against `find` over the same tree
#    (target ratio <= 2), and at 45,000 files (below the JSON cache's cap of
#    50,000 entries) against the JSON cache; the harness's peak memory;
#  - the watcher's --initial pass over the 100,000 files, every one known,
#    against `find`, and over 45,000 against the JSON cache;
#  - the watcher's first file with 100,000 entries cached against the same
#    with an empty cache: from its close to the end of its tidying
#    (target ratio <= 1.2);
#  - three harnesses identifying overlapping folders at once: every entry
#    present afterwards, none damaged.
# The tree's files are empty; every one's entry holds the record of one
# real file (identified here) under its own path and stamp, filed by
# bench/library/seed_cache.py.
#
#   bench/cache/run.sh            (BASELINE=REV picks another baseline)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench
introduced=$(git log --reverse --format=%H -S'sqlite3.h' -- backend/probe/probe_cache.cpp | head -1)
baseline=${BASELINE:-$introduced^}
new=$(bench/release-cli.sh)
old=$(bench/cache/baseline.sh "$baseline")
echo "new: $(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' with uncommitted changes'), baseline: $(git rev-parse --short "$baseline")"

# 1,000 folders of 100 empty media files (every tenth an MP4): 450 folders
# in part1 (45,000 files), 550 in part2.
tree=$PWD/$build/bench-cache-tree
if [ ! -d "$tree" ]; then
  python3 - "$tree.tmp" <<'PY'
import os, sys
root = sys.argv[1]
for f in range(1000):
    d = os.path.join(root, "part1" if f < 450 else "part2", "Show %04d" % f, "Season 1")
    os.makedirs(d)
    for i in range(100):
        open(os.path.join(d, "Show S01E%03d%s" % (i, ".mp4" if i % 10 == 9 else ".mkv")), "w").close()
PY
  mv "$tree.tmp" "$tree"
fi
one_folder="$tree/part1/Show 0000/Season 1"
one_file="$one_folder/Show S01E000.mkv"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state TARNWICK_PROBE_CACHE=on

# A real episode: video, English and Japanese audio, English subtitles, a title.
printf '1\n00:00:00,000 --> 00:00:00,500\nOne\n\n2\n00:00:01,000 --> 00:00:01,500\nTwo\n\n' > "$work/a.srt"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=64x48:rate=10:duration=2" \
  -f lavfi -i "sine=frequency=300:sample_rate=8000:duration=2" -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=2" \
  -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a aac -b:a 32k "$work/base.mkv"
mkvmerge --quiet -o "$work/master.mkv" --title "Episode" --language 1:eng --language 2:ja \
  "$work/base.mkv" --language 0:en --track-name "0:English (SDH)" "$work/a.srt"
printf '{"cmd":"scan","args":{"paths":["%s"]}}\n{"cmd":"probe_files","args":{"onEvent":{"$channel":1}}}\n{"wait":1}\n{"cmd":"get_probe_results"}\n' \
  "$work/master.mkv" | TARNWICK_PROBE_CACHE=off "$new" invoke |
  python3 -c 'import json,sys
for line in sys.stdin:
    reply = json.loads(line)
    if reply.get("reply") == "get_probe_results": json.dump(reply["ok"][0], sys.stdout)' > "$work/record.json"
echo "the record: $(wc -c < "$work/record.json") bytes of JSON, $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["tracks"]))' "$work/record.json") tracks"

# seed CLI FOLDER HOME: the JSON cache of FOLDER's files in HOME.
seed() { python3 bench/library/seed_cache.py "$1" "$2" "$3/tarnwick/probe-cache.json" "$work/record.json"; }
# The baseline reports no format of its own: its entries take the one its
# source names.
old_format=$(git show "$baseline:backend/probe/probe_cache.cpp" | sed -n 's/^constexpr int kFormat = \([0-9]*\);/\1/p')
seed_old() { SEED_FORMAT=$old_format seed "$@"; }
# The database is made from it by the harness's own first opening.
take_over() {
  local start=$(date +%s.%N)
  XDG_CACHE_HOME=$1 "$new" cache stats >/dev/null
  echo "  $1: taken over in $(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$start" "$(date +%s.%N)") s;" \
    "$(du -m "$1/tarnwick/probe-cache.sqlite" | cut -f1) MB"
}
echo "== seeding (the JSON cache of earlier versions, taken over once by the new harness)"
seed "$new" "$tree" "$work/new-100k"; take_over "$work/new-100k"
seed "$new" "$tree/part1" "$work/new-45k"; take_over "$work/new-45k"
seed "$new" "$one_folder" "$work/new-100"; take_over "$work/new-100"
seed_old "$old" "$tree" "$work/old-100k"
seed_old "$old" "$tree/part1" "$work/old-45k"
seed_old "$old" "$one_folder" "$work/old-100"
mkdir -p "$work/new-empty" "$work/old-empty"
echo "  JSON cache of 100,000 entries: $(du -m "$work/old-100k/tarnwick/probe-cache.json" | cut -f1) MB"

probe_script() { printf '{"cmd":"scan","args":{"paths":["%s"]}}\n{"cmd":"probe_files","args":{"onEvent":{"$channel":1}}}\n{"wait":1}\n' "$1"; }
probe_script "$one_file" > "$work/one.jsonl"
probe_script "$tree" > "$work/all.jsonl"
probe_script "$tree/part1" > "$work/part1.jsonl"
run() { echo "XDG_CACHE_HOME=$work/$2 exec $1 invoke < $work/$3.jsonl"; }

hits() {
  XDG_CACHE_HOME=$work/$1 "$new" cache stats --json | python3 -c 'import json,sys
s = json.load(sys.stdin); hits, misses, entries = s["runs"][0]["hits"], s["runs"][0]["misses"], s["entries"]
print(f"  the last run of {sys.argv[1]}: {hits} hits, {misses} misses; {entries} entries")' "$1"
}

echo "== opening and looking up one file (A: 100,000 entries, B: 100 entries)"
python3 bench/pair.py -n 10 "$(run "$new" new-100k one)" "$(run "$new" new-100 one)"
hits new-100k
echo "   today's JSON cache (A: 100,000 entries, B: 100 entries)"
python3 bench/pair.py -n 3 "$(run "$old" old-100k one)" "$(run "$old" old-100 one)"
echo "   new against today's with 100,000 entries (A: new, B: today's)"
python3 bench/pair.py -n 3 "$(run "$new" new-100k one)" "$(run "$old" old-100k one)"

find_all="find $tree \\( -iname '*.mkv' -o -iname '*.mp4' \\) \\( -type f -o -type l \\)"
find_part1="find $tree/part1 \\( -iname '*.mkv' -o -iname '*.mp4' \\) \\( -type f -o -type l \\)"
echo "== warm probe run over 100,000 files (A: tarnwick-cli, B: find over the same tree)"
python3 bench/pair.py -n 5 "$(run "$new" new-100k all)" "$find_all"
hits new-100k
echo "== warm probe run over 45,000 files (A: new, B: today's JSON cache)"
python3 bench/pair.py -n 5 "$(run "$new" new-45k part1)" "$(run "$old" old-45k part1)"
hits new-45k
echo "   (A: new, B: find over the same tree)"
python3 bench/pair.py -n 5 "$(run "$new" new-45k part1)" "$find_part1"

echo "== the watcher's --initial pass, start to ready, every file known (A: watch --initial, B: find)"
python3 bench/pair.py -n 3 "XDG_CACHE_HOME=$work/new-100k python3 bench/watch/until_ready.py $new watch --initial $tree" "$find_all"
echo "   over 45,000 files (A: new, B: today's JSON cache)"
python3 bench/pair.py -n 3 "XDG_CACHE_HOME=$work/new-45k python3 bench/watch/until_ready.py $new watch --initial $tree/part1" \
  "XDG_CACHE_HOME=$work/old-45k python3 bench/watch/until_ready.py $old watch --initial $tree/part1"

echo "== the watcher's first file, from its close to the end of its tidying (ratios to the first line)"
python3 bench/cache/first_file.py -n 5 "$work/master.mkv" "new, empty cache=$new:$work/new-empty" \
  "new, 100,000 entries=$new:$work/new-100k" "today's, empty cache=$old:$work/old-empty" \
  "today's, 100,000 entries=$old:$work/old-100k"

echo "== three harnesses identifying overlapping folders at once (60 real files, 20 a folder)"
for f in A B C; do
  mkdir -p "$work/three/$f"
  for i in $(seq 1 20); do cp "$work/master.mkv" "$work/three/$f/Episode $i.mkv"; done
done
echo "   new:"
python3 bench/cache/three_at_once.py -n 3 "$new" "$work/three/A" "$work/three/B" "$work/three/C"
echo "   today's:"
python3 bench/cache/three_at_once.py -n 3 "$old" "$work/three/A" "$work/three/B" "$work/three/C"
