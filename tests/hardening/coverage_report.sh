#!/usr/bin/env bash
# coverage_report.sh: line and branch coverage of the filter (src/) by the
# whole test suite, from the coverage preset's profiles.
#
#   cmake --workflow --preset coverage
#   tests/hardening/coverage_report.sh [show]
#
# Merges build/coverage/profiles/*.profraw and reports per file of src/;
# with "show", prints the lines and branches no test reached instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KX_COVERAGE_BUILD:-$root/build/coverage}
profiles=("$build"/profiles/*.profraw)
if [[ ! -e ${profiles[0]} ]]; then
  echo "no profiles in $build/profiles: run cmake --workflow --preset coverage" >&2
  exit 2
fi
llvm-profdata merge -sparse "${profiles[@]}" -o "$build/merged.profdata"
# Every binary and library that holds the filter's code.
objects=()
for binary in "$build"/bin/* "$build"/lib/libkx_swf.so; do
  if [[ -x $binary && ! -d $binary ]] && file -b "$binary" | grep -q ELF; then
    objects+=(-object "$binary")
  fi
done
first=${objects[1]}
rest=("${objects[@]:2}")
if [[ ${1:-} == show ]]; then
  llvm-cov show -instr-profile "$build/merged.profdata" "$first" "${rest[@]}" \
    -show-branches=count -line-coverage-lt=100 "$root/src" 2>/dev/null
else
  llvm-cov report -instr-profile "$build/merged.profdata" "$first" "${rest[@]}" \
    "$root/src" 2>/dev/null
fi
