#!/usr/bin/env bash
# batch_scaling.sh: how swftext --jsonl scales with -j over many small movies.
#
#   bench/batch_scaling.sh [COUNT] [JOBS...]
#
# Builds swftext and make_batch in build/bench-batch (Release), writes COUNT
# small movies (default 10000) into a temporary folder, and times
# `swftext --jsonl -r -j N` over them for each N (default 1 2 4 8): with
# hyperfine when it is installed (10 runs after a warm-up), else with one
# timed run each. Prints movies per second and the speedup over the first
# N. The output of every N is checked to be the same.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count=${1:-10000}
shift || true
jobs=("$@")
((${#jobs[@]})) || jobs=(1 2 4 8)
build="$here/build/bench-batch"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKX_SWF_BENCH=ON -DKX_SWF_TESTS=OFF >/dev/null
cmake --build "$build" --target swftext make_batch >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/movies"
"$build/bin/make_batch" "$count" "$work/movies"
swftext="$build/bin/swftext"
bytes=$(du -sb "$work/movies" | cut -f1)
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $count movies, $bytes bytes"

# Every N must give the same output.
"$swftext" --jsonl -q -r -j "${jobs[0]}" "$work/movies" >"$work/first.jsonl"
for n in "${jobs[@]}"; do
  "$swftext" --jsonl -q -r -j "$n" "$work/movies" | cmp -s - "$work/first.jsonl" ||
    { echo "-j $n gives different output" >&2; exit 1; }
done

declare -A seconds
if command -v hyperfine >/dev/null; then
  for n in "${jobs[@]}"; do
    hyperfine --warmup 1 --runs 10 --export-json "$work/h$n.json" \
      "$swftext --jsonl -q -r -j $n $work/movies > /dev/null" >/dev/null 2>"$work/h$n.log"
    seconds[$n]=$(sed -n 's/.*"mean": *\([0-9.e+-]*\).*/\1/p' "$work/h$n.json" | head -n 1)
  done
else
  for n in "${jobs[@]}"; do
    start=$(date +%s.%N)
    "$swftext" --jsonl -q -r -j "$n" "$work/movies" >/dev/null
    seconds[$n]=$(echo "$(date +%s.%N) - $start" | bc -l)
  done
fi

base=${seconds[${jobs[0]}]}
printf '%6s %10s %12s %8s\n' jobs seconds movies/s speedup
for n in "${jobs[@]}"; do
  s=${seconds[$n]}
  printf '%6s %10.3f %12.0f %8.2f\n' "$n" "$s" "$(echo "$count / $s" | bc -l)" \
    "$(echo "$base / $s" | bc -l)"
done
