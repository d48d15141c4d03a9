#!/usr/bin/env bash
# One metadata write in a fresh process against `cp` + `sync` of the same
# 10 MB JPEG, run in pairs (A B A B ...); prints both medians, their ratio and
# the machine's load. usage: fresh_write_bench.sh <build dir> [work dir] [pairs]
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-/tmp/orvandel-bench}
pairs=${3:-21}
mkdir -p "$work"

fixture=$work/fixture-10mb.jpg
if [ ! -f "$fixture" ]; then
  echo "making a 10 MB camera-like JPEG..."
  convert -seed 5 -size 4400x2900 plasma: -attenuate 0.6 +noise Gaussian -quality 91 "$work/pixels-10mb.jpg"
  exiftool -q -o "$fixture" -Make=Camera -Model="Model 24" -Artist="Ann Lee" -ExifImageWidth=4400 \
    -ExifImageHeight=2900 -XMP-dc:Title="Harbour" -XMP-dc:Subject=harbour "$work/pixels-10mb.jpg"
fi
ls -l "$fixture" | awk '{printf "fixture: %.1f MB\n", $5 / 1000000}'
target=$work/fresh-write-target.jpg
copy=$work/fresh-copy-target.jpg
cp "$fixture" "$target"
sync

seconds() {  # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo "($end - $start) / 1000000000" | bc -l
}
copy_and_sync() { cp "$fixture" "$copy" && sync "$copy"; }

writes=() copies=()
for round in $(seq 1 "$pairs"); do
  writes+=("$(seconds "$build/bench/metadata/orvandel_write_once" "$target" "$round")")
  copies+=("$(seconds copy_and_sync)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
write=$(median "${writes[@]}")
copy_median=$(median "${copies[@]}")
awk -v w="$write" -v c="$copy_median" -v n="$pairs" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "metadata write in a fresh process: %.1f ms   cp + sync: %.1f ms   ratio %.2f   (median of %d pairs, load %s)\n",
         w * 1000, c * 1000, w / c, n, load }'
