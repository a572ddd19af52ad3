#!/usr/bin/env bash
# Checks that a host library carries and needs no C++ runtime: it needs
# libc (and the loader, for thread-local data) and nothing else, and leaves
# no C++ or unwinder name undefined. Every process that loads the filter
# loads the host libraries, so what they weigh is paid at every start.
#
#   check_runtime_free.sh LIB [instrumented]
#
# With "instrumented" (sanitizer or coverage builds, whose runtimes the
# library needs) there is nothing to check.
set -euo pipefail
lib=$1
[ "${2:-}" = instrumented ] && { echo "instrumented build: not checked"; exit 0; }
needed=$(readelf -d "$lib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' |
  grep -v -x -e 'libc.so.6' -e 'ld-linux-x86-64.so.2' || true)
if [ -n "$needed" ]; then
  echo "$lib needs more than libc: $needed" >&2
  exit 1
fi
# __cxa_atexit and __cxa_finalize are libc's own (name@GLIBC_...).
runtime=$(nm -D --undefined-only "$lib" | awk '{print $2}' | grep -v '@GLIBC_' |
  grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' || true)
if [ -n "$runtime" ]; then
  echo "$lib uses the C++ runtime: $runtime" >&2
  exit 1
fi
size=$(stat -c %s "$lib")
echo "$lib needs libc alone ($size bytes)"
