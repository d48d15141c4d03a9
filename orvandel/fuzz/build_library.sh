#!/usr/bin/env bash
# Builds the library once with clang under AddressSanitizer, UBSan and the
# fuzzer's coverage, one source per process, for the harnesses to link.
# usage: build_library.sh <source dir of the library> <output archive>
set -euo pipefail
src=$1 out=$2
objects=$(dirname "$out")/objects
rm -rf "$objects"
mkdir -p "$objects"
compile() {
  local source=$1 src=$2 objects=$3
  local name=${source#"$src"/src/}
  clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
    -I"$src/include" -I"$src/src" -c "$source" -o "$objects/${name//\//_}.o"
}
export -f compile
find "$src/src" -name '*.cpp' -print0 | xargs -0 -P 4 -I{} bash -c 'compile "$@"' _ {} "$src" "$objects"
rm -f "$out"
ar rcs "$out" "$objects"/*.o
