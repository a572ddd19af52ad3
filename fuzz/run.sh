#!/usr/bin/env bash
# run.sh: runs the document fuzz target for a while. Builds nothing.
#
#   fuzz/run.sh SECONDS [WORKERS]
#
# Needs the fuzz build (cmake --preset fuzz && cmake --build --preset fuzz).
# It writes the seeds (kx_fuzz_seeds, from the hardening fixtures, the worst
# cases and samples/), then runs kx_fuzz_document on them, on what earlier
# runs found (fuzz/corpus-work/corpus) and on the shared corpus of real
# movies when it is there (read only). Inputs that fail land in
# fuzz/corpus-work/artifacts; keep each as fuzz/regressions/NAME.bin once
# it is fixed. The exit status is libFuzzer's: nonzero when an input failed.
#
# Environment: KX_FUZZ_BIN (default build/fuzz/bin), KX_FUZZ_WORK (default
# fuzz/corpus-work), KX_SWF_CORPUS (default ../shared/corpus), and
# KX_FUZZ_KEEP_GOING=1 to go on after a failing input (with WORKERS > 1)
# rather than stop at the first.
set -euo pipefail
# shellcheck source=fuzz/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fuzz_setup "$@"
corpus=${KX_SWF_CORPUS:-$root/../shared/corpus}

for tool in kx_fuzz_document kx_fuzz_seeds; do
  if [[ ! -x $bin/$tool ]]; then
    echo "$bin/$tool is missing: build the fuzz preset first" >&2
    exit 2
  fi
done

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
"$bin/kx_fuzz_seeds" "$work/seeds" "$root/samples" >/dev/null

dirs=("$work/corpus" "$work/seeds" "$root/fuzz/regressions")
if [[ -d $corpus ]]; then dirs+=("$corpus"); fi

fuzz_options "$work/artifacts"
options+=(-dict="$root/fuzz/swf.dict" -max_len=4096)
if (( workers > 1 )) && [[ ${KX_FUZZ_KEEP_GOING:-0} == 1 ]]; then
  options+=(-ignore_crashes=1)
fi

cd "$work"
exec "$bin/kx_fuzz_document" "${options[@]}" "${dirs[@]}"
