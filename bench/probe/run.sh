#!/usr/bin/env bash
# Probe run through tarnwick-cli against a plain shell loop making the same
# mkvmerge and mkvextract calls on the same files, in the same run; then the
# probe cache: a second run over the unchanged files, and one after 10 files
# changed, against the first (cold) run.
#
#   bench/probe/run.sh [FILES]      (default 200; every fifth file an MP4)
#
# Builds the release harness into build/bench, generates the files
# once into build/bench/bench-probe, then times ROUNDS alternating
# rounds of each and compares the medians. The loop runs at the priority the
# application gives its tools (nice 19, idle I/O), so the ratio measures our
# own overhead. Targets: cold ratio <= 1.0, warm <= 0.05 of cold, 10 changed
# <= 0.1 of cold. On a busy machine the wall times
# wander; the CPU times (user + system, tools included) are printed as well.
set -euo pipefail
cd "$(dirname "$0")/../.."
files=${1:-200}
rounds=${ROUNDS:-3}
build=build/bench
data=$build/bench-probe-mixed-$files

cli=$(bench/release-cli.sh)

# A few small variants (video, two audio languages, subtitles, tags), copied
# under distinct names.
if [ ! -d "$data" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf '1\n00:00:00,000 --> 00:00:00,500\nOne\n\n2\n00:00:01,000 --> 00:00:01,500\nTwo\n\n' > "$work/a.srt"
  for v in 0 1 2 3; do
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=size=64x48:rate=10:duration=$((v + 1))" \
      -f lavfi -i "sine=frequency=$((300 + 100 * v)):sample_rate=8000:duration=$((v + 1))" \
      -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=$((v + 1))" \
      -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a aac -b:a 32k "$work/base$v.mkv"
    mkvmerge --quiet -o "$work/v$v.mkv" --title "Variant $v" --language 1:eng --language 2:ja \
      --track-name 2:Commentary "$work/base$v.mkv" --language 0:en --track-name "0:English (SDH)" "$work/a.srt"
  done
  ffmpeg -nostdin -loglevel error -y -i "$work/base0.mkv" -map 0 -c copy "$work/v.mp4"
  mkdir -p "$data.tmp"
  for i in $(seq 1 "$files"); do
    if [ $((i % 5)) -eq 0 ]; then
      cp "$work/v.mp4" "$(printf '%s/Show S01E%03d.mp4' "$data.tmp" "$i")"
    else
      cp "$work/v$((i % 4)).mkv" "$(printf '%s/Show S01E%03d.mkv' "$data.tmp" "$i")"
    fi
  done
  mv "$data.tmp" "$data"
fi

script=$(mktemp)
home=$(mktemp -d)
trap 'rm -f "$script"; rm -rf "$home" "${work:-}"' EXIT
cat > "$script" <<JSON
{"cmd":"scan","args":{"paths":["$PWD/$data"]}}
{"cmd":"probe_files","args":{"onEvent":{"\$channel":1}}}
{"wait":1}
JSON

now() { date +%s.%N; }

# CACHE: "cold" starts from no cache, "warm" keeps the one the last run left.
run_harness() {
  [ "${1:-cold}" = cold ] && rm -rf "$home/cache"
  XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home /usr/bin/time -v -o "$home/time.txt" "$cli" invoke < "$script" > "$home/out.jsonl"
  awk -F': ' '/User time|System time/ { cpu += $2 } END { print cpu }' "$home/time.txt" > "$home/cpu"
}

# One shell at the tools' priority; the calls inherit it.
run_loop() {
  /usr/bin/time -f '%U %S' -o "$home/loop-time.txt" nice -n 19 ionice -c 3 bash -c 'for f in "$1"/*; do
      mkvmerge --identify --identification-format json "$f" > /dev/null
      mkvextract tags "$f" > /dev/null 2>&1
    done; true' loop "$data"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Ten files get a new modification time: what a weekly batch of changes
# looks like to the cache.
touch_ten() { ls "$data" | head -n 10 | while read -r f; do touch "$data/$f"; done; }

run_harness; run_loop  # warm the page cache and both paths
harness_times=() loop_times=() harness_cpu=() loop_cpu=() warm_times=() changed_times=()
for _ in $(seq 1 "$rounds"); do
  start=$(now); run_harness cold; harness_times+=("$(echo "$(now) - $start" | bc)")
  harness_cpu+=("$(cat "$home/cpu")")
  start=$(now); run_harness warm; warm_times+=("$(echo "$(now) - $start" | bc)")
  touch_ten
  start=$(now); run_harness warm; changed_times+=("$(echo "$(now) - $start" | bc)")
  start=$(now); run_loop; loop_times+=("$(echo "$(now) - $start" | bc)")
  loop_cpu+=("$(awk '{ print $1 + $2 }' "$home/loop-time.txt")")
done

results=$(grep -c '"file_done"' "$home/out.jsonl")
[ "$results" -eq "$files" ] || { echo "harness reported $results of $files files" >&2; exit 1; }
harness=$(printf '%s\n' "${harness_times[@]}" | median)
loop=$(printf '%s\n' "${loop_times[@]}" | median)
harness_cpu_median=$(printf '%s\n' "${harness_cpu[@]}" | median)
loop_cpu_median=$(printf '%s\n' "${loop_cpu[@]}" | median)
peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$home/time.txt")
printf 'files:              %d (rounds: %d, medians)\n' "$files" "$rounds"
printf 'tarnwick-cli probe: %.3f s   (rounds: %s)\n' "$harness" "${harness_times[*]}"
printf 'shell loop:         %.3f s   (rounds: %s)\n' "$loop" "${loop_times[*]}"
printf 'ratio:              %.3f     (target <= 1.0)\n' "$(echo "$harness / $loop" | bc -l)"
warm=$(printf '%s\n' "${warm_times[@]}" | median)
changed=$(printf '%s\n' "${changed_times[@]}" | median)
printf 'cached, unchanged:  %.3f s   (rounds: %s), %.4f of cold (target <= 0.05)\n' "$warm" "${warm_times[*]}" \
  "$(echo "$warm / $harness" | bc -l)"
printf 'cached, 10 changed: %.3f s   (rounds: %s), %.4f of cold (target <= 0.1)\n' "$changed" "${changed_times[*]}" \
  "$(echo "$changed / $harness" | bc -l)"
printf 'CPU time:           %.2f s against %.2f s, ratio %.3f\n' "$harness_cpu_median" "$loop_cpu_median" \
  "$(echo "$harness_cpu_median / $loop_cpu_median" | bc -l)"
printf 'harness peak RSS:   %d KiB\n' "$peak_kb"
