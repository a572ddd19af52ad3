#!/usr/bin/env bash
# run_archive.sh: runs the web archive fuzz target for a while. Builds
# nothing.
#
#   fuzz/run_archive.sh SECONDS [WORKERS]
#
# Needs the fuzz build, and the default build's make_warc for the seeds
# (archives of the samples in several framings); without it the target
# starts from nothing. Inputs that fail land in
# fuzz/corpus-work/archive-artifacts (keep each as
# fuzz/regressions/archive/NAME.bin once mended). The exit status is
# libFuzzer's.
set -euo pipefail
# shellcheck source=fuzz/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fuzz_setup "$@"
make_warc=${KX_MAKE_WARC:-$root/build/default/bin/make_warc}

if [[ ! -x $bin/kx_fuzz_archive ]]; then
  echo "$bin/kx_fuzz_archive is missing: build the fuzz preset first" >&2
  exit 2
fi
mkdir -p "$work/archive-corpus" "$work/archive-seeds" "$work/archive-artifacts"
if [[ -x $make_warc ]]; then
  samples=("$root"/samples/*.swf)
  i=0
  for framing in "" "--plain" "--chunked-every 1 --page-every 2" "--gzip-every 1 --version 1.0" \
      "--arc --plain --page-every 2" "--arc"; do
    # shellcheck disable=SC2086
    "$make_warc" $framing "$work/archive-seeds/archive" "${samples[@]:0:3}"
    # Two steering bytes first: spool or not, where the HTTP layer splits.
    for steer in '\x01\x20' '\x00\x05'; do
      { printf "$steer"; cat "$work/archive-seeds/archive"; } >"$work/archive-seeds/seed-$i"
      i=$((i + 1))
    done
    rm "$work/archive-seeds/archive"
  done
fi

fuzz_options "$work/archive-artifacts"
options+=(-max_len=8192)
cd "$work"
dirs=("$work/archive-corpus" "$work/archive-seeds")
# Inputs that once failed, kept so that every run tries them first.
if [[ -d $root/fuzz/regressions/archive ]]; then dirs+=("$root/fuzz/regressions/archive"); fi
exec "$bin/kx_fuzz_archive" "${options[@]}" "${dirs[@]}"
