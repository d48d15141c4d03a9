#!/usr/bin/env bash
# The keyword thumbnail of large pictures, each run as its own process, side by side with the
# tool a user would pick for the same work; medians of pairs run A B A B.
#   bench/thumbnail/run_bench.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/side_by_side.sh"
build=${1:-build}
runs=${2:-7}
bench="$build/bench/thumbnail/thumbnail_bench"
work=/tmp/qk-thumbnail-bench
mkdir -p "$work"

png="$work/photo-6000x4000.png"
jpeg="$work/photo-6000x4000.jpg"
scans="$work/scans-6000x4000.jpg"
[ -f "$png" ] || convert -size 6000x4000 gradient:'#4060a0'-'#e0c080' -attenuate 0.4 +noise Gaussian "png24:$png"
[ -f "$jpeg" ] || convert "$png" -sampling-factor 2x2 -quality 90 "$jpeg"
[ -f "$scans" ] || "$bench" --make-scans "$scans" 3000
cat "$png" "$jpeg" "$scans" > /dev/null  # warm the page cache

uptime
echo "work | ours | peer | ratio"
pairs "$runs" "timed '$bench' --one '$png' '$work/ours.jpg'" \
  "timed vipsthumbnail '$png' -s 384x384 -o '$work/vips.jpg[Q=75]'"
row "thumbnail of a 24 MP PNG ($(du -m "$png" | cut -f1) MB) vs vipsthumbnail"
QK_BENCH_CPU=1 pairs "$runs" "timed '$bench' --one '$png' '$work/ours.jpg'" \
  "timed vipsthumbnail '$png' -s 384x384 -o '$work/vips.jpg[Q=75]'"
row "thumbnail of a 24 MP PNG vs vipsthumbnail, processor time"
pairs "$runs" "timed '$bench' --one '$jpeg' '$work/ours.jpg'" "timed djpeg -scale 1/4 -dct int -outfile /dev/null '$jpeg'"
row "thumbnail of a 24 MP baseline JPEG vs djpeg -scale 1/4 -dct int"
# The same inside the process, as the program makes it (djpeg's figure keeps its start-up).
pairs "$runs" "'$bench' --in-process '$jpeg'" "timed djpeg -scale 1/4 -dct int -outfile /dev/null '$jpeg'"
row "thumbnail of a 24 MP baseline JPEG in process vs djpeg -scale 1/4 -dct int"
# On a busy machine wall time mostly measures waiting for a processor: the same in processor time.
QK_BENCH_CPU=1 pairs "$runs" "timed '$bench' --one '$jpeg' '$work/ours.jpg'" \
  "timed djpeg -scale 1/4 -dct int -outfile /dev/null '$jpeg'"
row "thumbnail of a 24 MP baseline JPEG vs djpeg -scale 1/4 -dct int, processor time"
QK_BENCH_CPU=1 pairs "$runs" "'$bench' --in-process '$jpeg'" "timed djpeg -scale 1/4 -dct int -outfile /dev/null '$jpeg'"
row "thumbnail of a 24 MP baseline JPEG in process vs djpeg -scale 1/4 -dct int, processor time"
pairs "$runs" "timed '$bench' --one '$jpeg' '$work/ours.jpg'" \
  "timed vipsthumbnail '$jpeg' -s 384x384 -o '$work/vips.jpg[Q=75]'"
row "thumbnail of a 24 MP baseline JPEG vs vipsthumbnail"
# Refused, so the peer is the goal: one second of processor time.
QK_BENCH_CPU=1 pairs "$runs" "timed '$bench' --one '$scans' '$work/ours.jpg'" "echo 1 0"
row "refusal of a 24 MP JPEG of 3,000 scans, processor time vs 1 s"
