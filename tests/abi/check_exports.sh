#!/usr/bin/env bash
# Checks what libkx_swf.so exports and how it is linked: exactly the names
# of exported_symbols.txt, the host libraries found through $ORIGIN, and no
# writable data of its own but the two exported objects' relocations.
set -euo pipefail
lib=$1
expected=$2
instrumented=${3:-}  # "instrumented": sanitizer or coverage data is expected
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if ! diff -u <(sort "$expected") <(echo "$actual"); then
  echo "exported names differ from $expected" >&2
  exit 1
fi
dynamic=$(readelf -d "$lib")
for needed in libpm_ut.so libtd_core.so; do
  grep -q "Shared library: \[$needed\]" <<<"$dynamic" || {
    echo "$lib does not need $needed" >&2; exit 1; }
done
grep -Eq '(RUNPATH|RPATH).*\[\$ORIGIN\]' <<<"$dynamic" || {
  echo "$lib has no \$ORIGIN run path" >&2; exit 1; }
# Only version (a pointer, relocated at load) may live in writable data.
writable=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[DdBb]$/ {print $3}')
if [ "$writable" != "version" ]; then
  echo "writable exported data: $writable" >&2
  exit 1
fi
# .data and .bss hold only what the C runtime puts there (__dso_handle and
# a flag of its own): anything larger is writable state of ours.
for section in .data .bss; do
  [ "$instrumented" = instrumented ] && break
  size=$(readelf -S -W "$lib" | awk -v s="$section" '$2 == s {print $6}')
  if [ -n "$size" ] && [ $((16#$size)) -gt 16 ]; then
    echo "$lib has $((16#$size)) bytes of $section: global writable state" >&2
    exit 1
  fi
done
echo "exports and linkage of $lib are as expected"
