#!/usr/bin/env bash
# run.sh: builds the benchmarks, makes the movies and runs everything.
#
#   bench/run.sh [--quick] [--skip-build] [--repetitions N] [--cache DIR]
#
# Configures and builds the bench preset (build/bench), writes the movies
# into a cache folder (default ${TMPDIR:-/tmp}/kx_bench_movies; kept between
# runs, never in the tree) and runs bench/run.py, which prints the summary
# table of ratios, rates and peak memory and leaves results.json and
# results.md in the cache folder. --quick uses small movies (a minute or so).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=1
args=()
for arg in "$@"; do
  if [[ $arg == --skip-build ]]; then build=0; else args+=("$arg"); fi
done
if ((build)); then
  # Quiet when it works; cmake's own words (which name a missing package)
  # when it does not.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  if ! (cd "$here" && cmake --preset bench && cmake --build --preset bench) >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench/run.sh: the bench build failed (tools/setup.sh installs what it needs)" >&2
    exit 1
  fi
fi
python3 "$here/bench/run.py" --build "$here/build/bench" "${args[@]}"
