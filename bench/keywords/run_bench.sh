#!/usr/bin/env bash
# Runs the batch keyword benchmark: the batch beside its floor, the same thumbnails one after
# another (the thumbnails are made one at a time under the file-service lock, so the batch can
# approach that time but not go below it), as medians of pairs run A B A B with peak memory;
# then the tools a user would pick for the same two jobs (vipsthumbnail for 384-pixel
# thumbnails, exiftool writing a title and keywords into every file in one process).
#   bench/keywords/run_bench.sh [build-dir] [files] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/side_by_side.sh"
build=${1:-build}
files=${2:-150}
runs=${3:-3}
bench="$build/bench/keywords/keyword_batch_bench"
work=${TMPDIR:-/tmp}/qk-keyword-bench  # where the benchmark makes its copies

# "SECONDS PEAK_KIB" from the benchmark's own report (it leaves out making the copies).
batch() {
  "$bench" batch "$files" 200 2>/dev/null | sed -n 's/.*: \([0-9.]*\) s wall.*peak memory \([0-9]*\) MB/\1 \2/p' |
    awk '{ print $1, $2 * 1024 }'
}
thumbnails() {
  "$bench" thumbnails "$files" | sed -n 's/.* in \([0-9.]*\) s, peak memory \([0-9]*\) MB/\1 \2/p' |
    awk '{ print $1, $2 * 1024 }'
}

uptime
echo "work | ours | peer | ratio"
pairs "$runs" batch thumbnails
row "keyword batch, $files x 24 MP, 200 ms service, vs the same thumbnails one after another"

start=$(date +%s.%N)
for f in "$work"/batch/*.jpg; do vipsthumbnail "$f" -s 384x384 -o "$work/vips-%s.jpg[Q=75]"; done
echo "vipsthumbnail one after another: $(echo "$(date +%s.%N) - $start" | bc) s"

start=$(date +%s.%N)
exiftool -q -overwrite_original -Title='Red kite Very good content.' -Keywords='kite' -Keywords='red' \
  -Keywords='hills' -Description='A red kite above green hills.' "$work"/batch/*.jpg
echo "exiftool writing every file in one process: $(echo "$(date +%s.%N) - $start" | bc) s"
