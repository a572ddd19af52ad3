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
  # the text engine's code page detector
  libuchardet-dev
  # SHA-1 of archived payloads without a digest (libcrypto)
  libssl-dev
  # swftext serve: the HTTP library (loaded when the server starts)
  libmicrohttpd-dev
  # the man page of swftext, generated from its --help
  help2man
  # tests: GoogleTest; binutils' nm and readelf come with g++
  libgtest-dev libgmock-dev parallel
  # the archive tests' crawl of a local site
  wget
  # swftext serve's tests: a real HTTP client
  curl
  # the archive tests' peak memory check (/usr/bin/time)
  time
  # sanitizers, coverage and fuzzing: clang with its runtimes and tools
  clang llvm libclang-rt-14-dev
  # benchmarks (wrk: the load test of swftext serve)
  libbenchmark-dev libdeflate-dev hyperfine bc wrk
  # the whole-process benchmark's peak memory (GNU time)
  time
  # the word-spaces evaluation's word lists
  wamerican wbritish wspanish wfrench wngerman witalian wportuguese wdutch
  # Python tests
  python3 python3-pytest python3-dask python3-distributed
  # the archive tests' crawl of a local site, with its CDX
  wget
  # the check of the Quick start on a fresh Debian root
  debootstrap
)

# Node packages go into the build folder (build/node), never globally:
# node-warc, the second WARC writer of the archive tests; warcio.js, whose
# CDXJ indexer the collection tests read by and whose reader the archive
# tests compare with. Without npm they are left out, and the tests that
# need them say so and are skipped.
npm_packages=(node-warc@3.3.1 warcio@2.4.11)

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
  if command -v npm >/dev/null; then
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    mkdir -p "$root/build/node"
    timeout 300 npm install --prefix "$root/build/node" --no-audit --no-fund \
      --silent --fetch-retries=1 "${npm_packages[@]}" ||
      echo "setup: npm could not install ${npm_packages[*]}: the tests that use them are skipped"
  else
    echo "setup: no npm: ${npm_packages[*]} left out, the tests that use them are skipped"
  fi
fi
