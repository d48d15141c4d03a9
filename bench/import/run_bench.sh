#!/bin/bash
# The folder import of 5,000 and of 1,000 large JPEGs, each side by side with `exiv2 -pa`
# reading the same files, on a warm page cache. The two run in pairs, ours then exiv2, again and
# again (A B A B ...); each row gives the medians and their ratio:
#   work | ours | peer | ratio
# "ours" is the time of the import command inside the program (the listing is not counted),
# with the program's peak memory; "peer" is the whole exiv2 run.
#   run_bench.sh <build dir> [folder] [pairs] [megabytes per image]
# QK_IMPORT_BENCH names another import_bench binary (a build of an earlier commit, say).
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
folder=${2:-/tmp/qk-import-bench}
pairs=${3:-5}
megabytes=${4:-3}
bench=${QK_IMPORT_BENCH:-$build/bench/import/import_bench}
counts=(5000 1000)

# One folder of the largest count; each smaller count is a folder of hard links to its first files.
images() { find "$1" -maxdepth 1 -name 'img_*.jpg' 2>/dev/null | wc -l; }
full="$folder/${counts[0]}"
if [ "$(images "$full")" -ne "${counts[0]}" ]; then
  rm -rf "$full"
  "$bench" generate "$full" "${counts[0]}" "$megabytes" >/dev/null
fi
for count in "${counts[@]:1}"; do
  part="$folder/$count"
  if [ "$(images "$part")" -ne "$count" ]; then
    rm -rf "$part"
    mkdir -p "$part"
    find "$full" -maxdepth 1 -name 'img_*.jpg' | sort | head -n "$count" | xargs -I{} ln {} "$part/"
  fi
done
cat "$full"/img_*.jpg >/dev/null  # warm the page cache

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for count in "${counts[@]}"; do
  dir="$folder/$count"
  : >"$work/ours"; : >"$work/peer"; : >"$work/memory"
  for _ in $(seq "$pairs"); do
    # "listing <s> s; import <s> s = <n> files/s; peak memory <MB> MB"
    "$bench" import "$dir" 2>/dev/null |
      awk '/^listing/ { print $5 >> "'"$work/ours"'"; print $(NF - 1) >> "'"$work/memory"'" }'
    start=$(date +%s.%N)
    exiv2 -pa "$dir"/img_*.jpg >/dev/null 2>&1 || true  # exiv2 answers 1 when a file has no IPTC
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }' >>"$work/peer"
  done
  ours=$(median <"$work/ours"); peer=$(median <"$work/peer"); memory=$(median <"$work/memory")
  awk -v n="$count" -v mb="$megabytes" -v ours="$ours" -v memory="$memory" -v peer="$peer" 'BEGIN {
    name = n; while (name ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", name)
    printf "import, %s × %s MB JPEG | %.3f s, %.0f MiB | exiv2 -pa %.3f s | %.2f\n", name, mb, ours, memory, peer, ours / peer
  }'
done
