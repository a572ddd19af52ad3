#!/usr/bin/env bash
# Checks that a library exports exactly the names of a list, and, when a
# version node is given, that each carries it (name@@NODE).
#
#   check_names.sh LIB LIST [NODE]
set -euo pipefail
lib=$1
expected=$2
node=${3:-}
exported=$(nm -D --defined-only "$lib" | awk '{print $3}')
actual=$(sed 's/@.*//' <<<"$exported" | grep -v "^${node:-@}$" | sort)
if ! diff -u <(sort "$expected") <(echo "$actual"); then
  echo "exported names of $lib differ from $expected" >&2
  exit 1
fi
if [ -n "$node" ]; then
  unversioned=$(grep -v "@@$node\$" <<<"$exported" | grep -vx "$node" || true)
  if [ -n "$unversioned" ]; then
    echo "names of $lib without version $node: $unversioned" >&2
    exit 1
  fi
fi
echo "exports of $lib are as expected"
