#!/usr/bin/env bash
# Builds one libFuzzer harness with clang under AddressSanitizer and UBSan.
# usage: build_harness.sh <source dir of the library> <harness name> <output binary>
set -euo pipefail
src=$1 name=$2 out=$3
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "clang++-14 is not installed (Debian package clang-14): cannot build the fuzz harness $name" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/include" -I"$src/src" -I"$src/fuzz" \
  "$src"/src/*.cpp "$src"/src/*/*.cpp "$src/fuzz/$name.cpp" \
  -lz -licuuc -lexpat -lcrypto -o "$out"
