#!/bin/bash
# The depth-bounded parse of outside JSON beside a plain nlohmann-json parse without the bound,
# over wide texts (one array of empty objects) and deep ones (values nested 128 levels, repeated
# to fill the size) of 1 to 16 MiB. Each row gives the medians of alternate runs (A B A B ...) in
# milliseconds per MiB, which stay flat across sizes when the parse is linear:
#   work | ours | peer | ratio
#   run_bench.sh <build dir> [runs]
set -euo pipefail
build=$(realpath "${1:?build dir}")
runs=${2:-9}
bench="$build/bench/json/json_bench"

uptime
echo "work | ours | peer | ratio"
for shape in wide deep; do
  for mebibytes in 1 2 4 8 16; do
    read -r ours peer < <("$bench" "$shape" "$mebibytes" "$runs")
    awk -v w="$shape JSON, $mebibytes MiB" -v o="$ours" -v p="$peer" 'BEGIN {
      printf "%s | %.2f ms/MiB | %.2f ms/MiB | %.2f\n", w, o, p, (p > 0 ? o / p : 0)
    }'
  done
done
