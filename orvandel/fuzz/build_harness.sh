#!/usr/bin/env bash
# Builds one libFuzzer harness with clang under AddressSanitizer and UBSan,
# linked with the library that build_library.sh built.
# usage: build_harness.sh <source dir of the library> <harness name> <library archive> <output binary>
set -euo pipefail
src=$1 name=$2 library=$3 out=$4
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "clang++-14 is not installed (Debian package clang-14): cannot build the fuzz harness $name" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src/include" -I"$src/src" -I"$src/fuzz" \
  "$src/fuzz/$name.cpp" "$library" \
  -lz -licuuc -lexpat -lcrypto -o "$out"
