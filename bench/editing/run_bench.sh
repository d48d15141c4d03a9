#!/bin/bash
# The language switch of 1,000 finished 3 MB JPEGs, against exiftool writing the same texts into
# the same files (one process, -@ argfile) and against copying the files with fsync.
#   run_bench.sh <build dir> [folder] [count] [megabytes per image] [rounds]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
folder=${2:-/tmp/qk-translation-bench/images}
count=${3:-1000}
megabytes=${4:-3}
rounds=${5:-2}

if [ "$(find "$folder" -maxdepth 1 -name 'img_*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
  rm -rf "$folder"
  mkdir -p "$(dirname "$folder")"
  "$build/bench/import/import_bench" generate "$folder" "$count" "$megabytes"
fi
du -sh "$folder"
cat "$folder"/img_*.jpg > /dev/null   # warm the page cache
# The switch's diagnostic lines go to standard error.
"$build/bench/editing/translation_bench" "$folder" "$rounds" 2> /dev/null
