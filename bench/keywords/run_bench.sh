#!/usr/bin/env bash
# Runs the batch keyword benchmark: the batch itself, its thumbnails one after another, and
# the tools a user would pick for the same two jobs (vipsthumbnail for 384-pixel thumbnails,
# exiftool writing a title and keywords into every file in one process).
#   bench/keywords/run_bench.sh [build-dir] [files]
set -euo pipefail
build=${1:-build}
files=${2:-150}
bench="$build/bench/keywords/keyword_batch_bench"
work=/tmp/qk-keyword-bench

"$bench" batch "$files" 200 2>/dev/null | grep -v '^\[DEBUG'
"$bench" thumbnails "$files"

start=$(date +%s.%N)
for f in "$work"/batch/*.jpg; do vipsthumbnail "$f" -s 384x384 -o "$work/vips-%s.jpg[Q=75]"; done
echo "vipsthumbnail one after another: $(echo "$(date +%s.%N) - $start" | bc) s"

start=$(date +%s.%N)
exiftool -q -overwrite_original -Title='Red kite Very good content.' -Keywords='kite' -Keywords='red' \
  -Keywords='hills' -Description='A red kite above green hills.' "$work"/batch/*.jpg
echo "exiftool writing every file in one process: $(echo "$(date +%s.%N) - $start" | bc) s"
