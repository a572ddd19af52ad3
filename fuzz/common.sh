# common.sh: what the fuzz runners share, sourced by run.sh and
# run_archive.sh with their own arguments: the usage check, the places and
# the libFuzzer options every run takes.
#
#   fuzz_setup "$@"     sets seconds, workers, root, bin, work (see run.sh)
#   fuzz_options DIR    sets options: the common ones, artifacts into DIR
#                       and -fork when WORKERS > 1

fuzz_setup() {
  if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [WORKERS]" >&2
    exit 2
  fi
  seconds=$1
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  workers=${2:-$(($(nproc) > 2 ? 2 : 1))}
  bin=${KX_FUZZ_BIN:-$root/build/fuzz/bin}
  work=${KX_FUZZ_WORK:-$root/fuzz/corpus-work}
}

fuzz_options() {
  options=(
    -timeout=10
    -rss_limit_mb=2048
    -max_total_time="$seconds"
    -print_final_stats=1
    -artifact_prefix="$1/"
  )
  if ((workers > 1)); then options+=(-fork="$workers"); fi
}
