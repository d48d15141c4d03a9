#!/bin/bash
# Import of a folder of large JPEGs against exiftool and exiv2 reading the same folder, warm cache.
#   run_bench.sh <build dir> [folder] [count] [megabytes per image]
set -euo pipefail
build=${1:?build dir}
folder=${2:-/tmp/qk-import-bench}
count=${3:-5000}
megabytes=${4:-3}
bench="$build/bench/import/import_bench"

if [ "$(find "$folder" -maxdepth 1 -name 'img_*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
  rm -rf "$folder"
  "$bench" generate "$folder" "$count" "$megabytes"
fi
du -sh "$folder"
cat "$folder"/img_*.jpg > /dev/null   # warm the page cache

measure() {  # name, command...: wall time and peak memory of the command
  local name=$1; shift
  /usr/bin/time -f "$name: %e s, peak %M KB" "$@" > /dev/null 2> /tmp/qk-bench-time.txt || true
  tail -1 /tmp/qk-bench-time.txt
}

for round in 1 2 3; do
  echo "round $round"
  "$bench" import "$folder" 2> /dev/null
  measure "exiftool -fast -j" exiftool -fast -j "$folder"
  measure "exiv2 -pa" bash -c "exiv2 -pa \"$folder\"/img_*.jpg"
done
