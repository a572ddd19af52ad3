#!/bin/bash
# The word-spaces pairs alone, side by side in one run of kx_bench:
#
#   bench/word_spaces.sh BUILD_DIR [REPETITIONS] [SIZE_MIB]
#
# BUILD_DIR holds bin/kx_bench and bin/make_movies (the bench preset:
# build/bench). Makes the text, nospace and nospace-outlines movies of
# SIZE_MIB (16) once, in ${TMPDIR:-/tmp}/kx_bench_movies/word-spaces, then
# runs filter/MOVIE/{2,64} with and without the bit, REPETITIONS (7)
# interleaved at random, and prints the medians and the ratio of the time
# without the bit to the time with it, for the same document. Run it twice:
# the machines are shared, and the ratios move by a few hundredths.
set -euo pipefail
build=${1:?usage: word_spaces.sh BUILD_DIR [REPETITIONS] [SIZE_MIB]}
reps=${2:-7}
size=${3:-16}
movies=${TMPDIR:-/tmp}/kx_bench_movies/word-spaces
mkdir -p "$movies"
args=()
for kind in text nospace nospace-outlines; do
  movie=$movies/$kind-$size.swf
  [[ -s $movie ]] || "$build/bin/make_movies" "$kind" "$size" "$movie" >/dev/null
  args+=("--movie=$kind=$movie")
done
"$build/bin/kx_bench" "${args[@]}" --buffers=2,64 --glyph-tags=1 \
  --benchmark_filter='^filter/.*/(2|64)(/word-spaces)?/real_time$' \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
median = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"].replace("/real_time", "")] = b["real_time"]
print("| movie | buffer | without ms | with ms | ratio |")
print("|---|---|---|---|---|")
for movie in ("text", "nospace", "nospace-outlines"):
    for kib in (2, 64):
        off = median.get(f"filter/{movie}/{kib}")
        on = median.get(f"filter/{movie}/{kib}/word-spaces")
        if off and on:
            print(f"| {movie} | {kib} KiB | {off:.1f} | {on:.1f} | {off / on:.2f} |")
'
