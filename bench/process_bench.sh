#!/usr/bin/env bash
# process_bench.sh: swftext as a whole process, beside C baselines.
#
#   bench/process_bench.sh [--skip-build] [--runs N] [--cache DIR] [--before PATH]
#                          [--swftext PATH] [--corpus DIR]
#
# Builds the bench preset (swftext, the text library, make_movies,
# make_batch), compiles the C baselines of bench/process/ with cc, and runs
# bench/process_bench.py: start-up and small movies (commands run in turn,
# round after round, medians of the differences), the CWS movies of the
# corpus of 1 MB and more and the bench's compressed movies (hyperfine,
# every command of a group in one run), peak resident memory over the
# dense-text movie (text, --json, --jsonl, and -j 8 over eight copies), and
# the batch of small movies. --swftext times another build instead;
# --before adds another build to the same runs (the figures before a
# change). Packages (Debian, in tools/setup.sh): hyperfine, time, python3,
# libisal-dev, zlib1g-dev.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=1
args=()
for arg in "$@"; do
  if [[ $arg == --skip-build ]]; then build=0; else args+=("$arg"); fi
done
if ((build)); then
  (cd "$here" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target swftext kx_swf_text make_movies make_batch >/dev/null)
fi
exec python3 "$here/bench/process_bench.py" --build "$here/build/bench" "${args[@]}"
