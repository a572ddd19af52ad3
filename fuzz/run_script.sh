#!/usr/bin/env bash
# run_script.sh: runs the script readers' fuzz target for a while.
#
#   fuzz/run_script.sh SECONDS [WORKERS]
#
# Needs the fuzz build. The seeds are the samples as movies (mode byte 0,
# see fuzz_script.cpp), with what earlier runs found and, when it is there,
# the shared corpus of real movies (its files begin with F, C or Z, which
# steer to modes 1, 0 and 0: the action walker sees real movie bytes too).
set -euo pipefail
# shellcheck source=fuzz/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fuzz_setup "$@"
corpus=${KX_SWF_CORPUS:-$root/../shared/corpus}

if [[ ! -x $bin/kx_fuzz_script ]]; then
  echo "$bin/kx_fuzz_script is missing: build the fuzz preset first" >&2
  exit 2
fi
mkdir -p "$work/script-corpus" "$work/script-seeds" "$work/script-artifacts"
for sample in "$root"/samples/*.swf; do
  { printf '\x00'; cat "$sample"; } >"$work/script-seeds/$(basename "$sample")"
done
dirs=("$work/script-corpus" "$work/script-seeds")
if [[ -d $root/fuzz/regressions/script ]]; then dirs+=("$root/fuzz/regressions/script"); fi
if [[ -d $corpus ]]; then dirs+=("$corpus"); fi

fuzz_options "$work/script-artifacts"
options+=(-dict="$root/fuzz/swf.dict" -max_len=8192)
cd "$work"
exec "$bin/kx_fuzz_script" "${options[@]}" "${dirs[@]}"
