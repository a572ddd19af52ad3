#!/usr/bin/env bash
# load.sh: swftext serve's throughput and latency at 1, 4 and 8 workers,
# beside swftext run once per movie over the same movies, side by side in
# one run. Loopback only; each step bounded in time.
#
#   bench/serve/load.sh SWFTEXT MOVIES [SECONDS] [MAX_MOVIES]
#
# MOVIES: a folder; its .swf files under 64 KiB are used (up to MAX_MOVIES,
# 200 unless told). Needs wrk (Debian: wrk). Prints one line per setting:
# requests/s, p50 and p99 latency, peak resident memory of the server and
# its workers; and movies/s of swftext one process each, as many at once
# as the server has workers.
set -euo pipefail

swftext=$(realpath "$1")
movies=$2
seconds=${3:-10}
max_movies=${4:-200}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; [[ -n ${server:-} ]] && kill "$server" 2>/dev/null || true' EXIT

find "$movies" -type f -iname '*.swf' -size -64k | sort | head -n "$max_movies" > "$work/list"
count=$(wc -l < "$work/list")
((count > 0)) || { echo "load: no movies under 64 KiB in $movies" >&2; exit 1; }
echo "load: $count movies, $(xargs -d '\n' cat < "$work/list" | wc -c) bytes; $seconds s a step"

# The peak resident memory (VmHWM) of the server and of its workers, KiB.
peak() {
  local pid=$1 total=0 child
  total=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    total=$((total + $(awk '/VmHWM/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

printf '%-28s %10s %9s %9s %12s\n' setting "req/s" p50 p99 "peak KiB"
for workers in 1 4 8; do
  "$swftext" serve --listen 127.0.0.1:0 --workers "$workers" --queue 1024 \
    2> "$work/log" &
  server=$!
  for _ in $(seq 50); do grep -q listening "$work/log" && break; sleep 0.1; done
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/log" | sed 's/.*://')
  connections=$((workers * 2))
  wrk -t "$((workers < 4 ? workers : 4))" -c "$connections" -d "${seconds}s" \
    --latency -s "$here/put_movies.lua" "http://127.0.0.1:$port/tika" \
    -- "$work/list" > "$work/wrk"
  rate=$(awk '/Requests\/sec/ {print $2}' "$work/wrk")
  p50=$(awk '$1 == "50%" {print $2}' "$work/wrk")
  p99=$(awk '$1 == "99%" {print $2}' "$work/wrk")
  errors=$(awk '/Non-2xx/ {print $5}' "$work/wrk")
  memory=$(peak "$server")
  kill "$server"; wait "$server" || true; server=
  printf '%-28s %10s %9s %9s %12s%s\n' "serve, $workers workers" "$rate" \
    "$p50" "$p99" "$memory" "${errors:+  ($errors non-2xx)}"

  # The same movies through swftext, one process each, $workers at once,
  # over as many movies as fit in the step (the list again and again).
  start=$(date +%s.%N); done_movies=0
  deadline=$(echo "$start + $seconds" | bc)
  while (($(echo "$(date +%s.%N) < $deadline" | bc))); do
    xargs -d '\n' -P "$workers" -n 1 "$swftext" -q < "$work/list" > /dev/null 2>&1 || true
    done_movies=$((done_movies + count))
  done
  took=$(echo "$(date +%s.%N) - $start" | bc)
  printf '%-28s %10.1f\n' "swftext per movie, -P $workers" \
    "$(echo "$done_movies / $took" | bc -l)"
done
