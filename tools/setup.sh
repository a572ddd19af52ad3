#!/usr/bin/env bash
# setup.sh: installs every Debian 12 package the project needs, when it is
# missing: the build, the tests, the sanitizers, fuzzing, the benchmarks
# and the Python tests. The one list of them; .ci/run calls this too.
#
#   tools/setup.sh
#
# Runs apt-get only when something is missing (update first, then
# install), through sudo when not run as root. Prints what it installs.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  zlib1g-dev liblzma-dev libisal-dev nlohmann-json3-dev libcli11-dev
  # the man page of swftext, generated from its --help
  help2man
  # tests: GoogleTest; binutils' nm and readelf come with g++
  libgtest-dev libgmock-dev parallel
  # sanitizers, coverage and fuzzing: clang with its runtimes and tools
  clang llvm libclang-rt-14-dev
  # benchmarks
  libbenchmark-dev libdeflate-dev hyperfine bc
  # Python tests
  python3 python3-pytest python3-dask python3-distributed
  # the check of the Quick start on a fresh Debian root
  debootstrap
)

# Node packages, when a part of the project needs them, go here, installed
# after the Debian ones (npm itself then joins the list above).
npm_packages=()

sudo=()
if (($(id -u) != 0)); then sudo=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ((${#npm_packages[@]} > 0)); then
  for package in "${npm_packages[@]}"; do
    npm ls --global "$package" >/dev/null 2>&1 ||
      "${sudo[@]}" npm install --global "$package"
  done
fi
