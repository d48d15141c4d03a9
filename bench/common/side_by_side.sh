# Shell helpers for timing our work beside a peer's; source this file.
#
#   pairs RUNS MEASURE_OURS MEASURE_PEER
#     runs the two measuring commands alternately (A B A B ...), RUNS times each; every
#     measuring command prints one line "SECONDS PEAK_KIB". Leaves the medians in
#     ours_seconds, ours_kib, peer_seconds, peer_kib.
#   timed COMMAND...   prints "SECONDS PEAK_KIB" of one run (wall time, peak resident memory);
#                      with QK_BENCH_CPU=1 the seconds are processor time (user + system).
#   row WORK           prints "WORK | ours | peer | ratio" from the medians.

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

timed() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" > /dev/null 2>&1 || true  # a refusal is timed too
  if [ "${QK_BENCH_CPU:-0}" = 1 ]; then
    tail -1 "$out" | awk '{ printf "%.3f %d\n", $2 + $3, $4 }'
  else
    tail -1 "$out" | awk '{ printf "%.3f %d\n", $1, $4 }'
  fi
  rm -f "$out"
}

pairs() {
  local runs=$1 ours=$2 peer=$3 i
  local a b
  a=$(mktemp); b=$(mktemp)
  for ((i = 0; i < runs; i++)); do
    eval "$ours" >> "$a"
    eval "$peer" >> "$b"
  done
  ours_seconds=$(cut -d' ' -f1 "$a" | median); ours_kib=$(cut -d' ' -f2 "$a" | median)
  peer_seconds=$(cut -d' ' -f1 "$b" | median); peer_kib=$(cut -d' ' -f2 "$b" | median)
  rm -f "$a" "$b"
}

row() {
  awk -v w="$1" -v os="$ours_seconds" -v ok="$ours_kib" -v ps="$peer_seconds" -v pk="$peer_kib" 'BEGIN {
    printf "%s | %.2f s, %.0f MiB | %.2f s, %.0f MiB | %.2f\n", w, os, ok / 1024, ps, pk / 1024, (ps > 0 ? os / ps : 0)
  }'
}
