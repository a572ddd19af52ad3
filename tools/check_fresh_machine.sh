#!/usr/bin/env bash
# check_fresh_machine.sh: runs the README's Quick start on a fresh Debian 12.
#
#   tools/check_fresh_machine.sh        (as root; needs debootstrap)
#
# Makes a minimal Debian 12 root with debootstrap --variant=minbase, copies
# a clean clone of the repository's HEAD into it and runs there, under
# chroot, the two commands of the README's Quick start: the ```sh blocks of
# that section, read from README.md itself so that the check and the README
# cannot drift apart. The first command's output must end with the ```text
# block that follows it. Prints how long each step took.
#
# The mirror is the first Debian one of this machine's apt sources
# (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list and *.sources)
# whose suites include bookworm; KX_SWF_MIRROR overrides it. The root lives
# in a temporary folder under $TMPDIR (default /var/tmp), removed at the end
# unless KX_SWF_KEEP_ROOT=1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
suite=bookworm

fail() {
  echo "check_fresh_machine: $*" >&2
  exit 1
}

(($(id -u) == 0)) || fail "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || fail "needs debootstrap (apt-get install debootstrap)"

# The mirror of this machine's apt sources, one-line or deb822 form.
mirror_from_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    # Stanzas are separated by blank lines; a stanza whose Suites hold the
    # suite gives its first URI.
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && uri != "") { print uri; exit }
        types = suites = uri = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      tolower($1) == "types:" { types = substr($0, index($0, ":") + 1); gsub(/^[ \t]+/, "", types) }
      tolower($1) == "suites:" { suites = substr($0, index($0, ":") + 1); gsub(/^[ \t]+|[ \t]+$/, "", suites) }
      tolower($1) == "uris:" { uri = $2 }
      END { flush() }' "$file"
  done
}

mirror=${KX_SWF_MIRROR:-$(mirror_from_sources | head -n 1)}
[[ -n $mirror ]] || fail "no $suite mirror in this machine's apt sources: set KX_SWF_MIRROR"

# The README's Quick start: its ```sh blocks, one command each, and the
# ```text block after the first.
quick_start() {
  awk -v want="$1" '
    /^## / { inside = ($0 == "## Quick start"); next }
    !inside { next }
    /^```/ {
      if (block == "") { block = substr($0, 4); count[block]++; next }
      block = ""; next
    }
    block == want { print count[block] "\t" $0 }' "$here/README.md"
}
mapfile -t commands < <(quick_start sh | cut -f 2-)
((${#commands[@]} == 2)) ||
  fail "the README's Quick start has ${#commands[@]} command lines in sh blocks, not 2"
expected=$(quick_start text | awk -F'\t' '$1 == 1' | cut -f 2-)
[[ -n $expected ]] || fail "the README shows no output of the first command"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kx_swf-fresh.XXXXXX")
root=$work/root
mounted=()

cleanup() {
  local k
  for ((k = ${#mounted[@]} - 1; k >= 0; k--)); do
    umount "${mounted[k]}" 2>/dev/null || umount -l "${mounted[k]}" || true
  done
  if [[ ${KX_SWF_KEEP_ROOT:-0} == 1 ]]; then
    echo "check_fresh_machine: the root is kept in $root"
    return
  fi
  # Nothing may still be mounted below the root when it is removed.
  if grep -q -F " $root/" /proc/self/mounts; then
    echo "check_fresh_machine: $root still has mounts; not removed" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
# A signal ends the script through its exit, so the mounts go too.
trap 'exit 130' INT TERM HUP

clock() { date +%s; }
took() { echo "$(($(clock) - $1)) s"; }

started=$(clock)
echo "== debootstrap --variant=minbase $suite from $mirror"
step=$(clock)
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  fail "debootstrap failed: $(tail -n 20 "$work/debootstrap.log")"
echo "   $(took "$step")"

head=$(git -C "$here" rev-parse HEAD)
echo "== a clean clone of HEAD (${head:0:7})"
git clone --quiet --no-hardlinks --no-checkout "$here" "$root/root/kx_swf"
git -C "$root/root/kx_swf" checkout --quiet --detach "$head"
# The corpus of real movies stays outside: the tests must skip it.
[[ ! -e $root/root/shared ]] || fail "the fresh root already has /root/shared"

cp /etc/resolv.conf "$root/etc/resolv.conf"
for point in proc sys dev dev/pts; do
  case $point in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sysfs "$root/sys" ;;
    dev) mount --bind /dev "$root/dev" ;;
    dev/pts) mount -t devpts devpts "$root/dev/pts" -o newinstance,ptmxmode=0666 ;;
  esac
  mounted+=("$root/$point")
done

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/kx_swf && $1"
}

status=0
for k in 0 1; do
  echo "== command $((k + 1)): ${commands[k]}"
  step=$(clock)
  if ! in_root "${commands[k]}" >"$work/command$k.log" 2>&1; then
    tail -n 40 "$work/command$k.log"
    fail "command $((k + 1)) failed after $(took "$step")"
  fi
  echo "   $(took "$step")"
  if ((k == 0)); then
    if [[ $(tail -n "$(wc -l <<<"$expected")" "$work/command0.log") != "$expected" ]]; then
      echo "   its output does not end with the README's text:" >&2
      tail -n 8 "$work/command0.log" >&2
      status=1
    fi
  else
    grep -E '^[0-9]+% tests passed|tests failed out of' "$work/command1.log" | sed 's/^/   /'
  fi
done
echo "== in all $(took "$started")"
exit "$status"
