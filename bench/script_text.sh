#!/usr/bin/env bash
# script_text.sh: what --script-text costs, beside plain swftext.
#
#   bench/script_text.sh SWFTEXT CORPUS [BEFORE] [RUNS]
#
# Sorts the corpus's .swf files by signature (FWS, CWS, ZWS) and times
# `swftext -q --jsonl --files-from LIST` with and without --script-text over
# all of them, each signature apart, and 50 reads of the largest AS3 movie
# (examples__majong): every command of a group in one hyperfine run, medians.
# BEFORE, another swftext, joins each run (the figures before a change).
# Packages (Debian, in tools/setup.sh): hyperfine, python3.
set -euo pipefail
swftext=${1:?usage: bench/script_text.sh SWFTEXT CORPUS [BEFORE] [RUNS]}
corpus=${2:?usage: bench/script_text.sh SWFTEXT CORPUS [BEFORE] [RUNS]}
before=${3:-}
runs=${4:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "$corpus" -iname '*.swf' -type f | sort >"$work/all"
for signature in FWS CWS ZWS; do : >"$work/$signature"; done
while IFS= read -r movie; do
  signature=$(head -c 3 "$movie" 2>/dev/null || true)
  case $signature in FWS | CWS | ZWS) printf '%s\n' "$movie" >>"$work/$signature" ;; esac
done <"$work/all"
largest=$(grep -m 1 'examples__majong' "$work/all" || true)
: >"$work/as3"
if [[ -n $largest ]]; then
  for _ in $(seq 50); do printf '%s\n' "$largest" >>"$work/as3"; done
fi

builds=("$swftext")
[[ -n $before ]] && builds=("$before" "$swftext")
for group in all FWS CWS ZWS as3; do
  [[ -s $work/$group ]] || continue
  commands=()
  for build in "${builds[@]}"; do
    commands+=("$build -q --jsonl --files-from $work/$group"
      "$build -q --jsonl --script-text --files-from $work/$group")
  done
  hyperfine -N -i -w 2 -r "$runs" --output=null \
    --export-json "$work/$group.json" "${commands[@]}" >/dev/null 2>&1
  python3 - "$work/$group.json" "$group" "$(wc -l <"$work/$group")" <<'EOF'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
medians = [statistics.median(r["times"]) * 1000 for r in results]
pairs = ["%.0f ms, %.0f ms, %.2fx" % (medians[i], medians[i + 1],
                                     medians[i + 1] / medians[i])
         for i in range(0, len(medians), 2)]
print("%-4s %4s reads: %s" % (sys.argv[2], sys.argv[3], " | ".join(pairs)))
EOF
done
