#!/usr/bin/env bash
# Checks that a library exports exactly the names of a list. With
# "versioned", the list gives each name with its version (name@@NODE), and
# the version nodes themselves are left out of the comparison.
#
#   check_names.sh LIB LIST [versioned]
set -euo pipefail
lib=$1
expected=$2
versioned=${3:-}
if [ "$versioned" = versioned ]; then
  actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort)
else
  actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
fi
if ! diff -u <(sort "$expected") <(echo "$actual"); then
  echo "exported names of $lib differ from $expected" >&2
  exit 1
fi
echo "exports of $lib are as expected"
