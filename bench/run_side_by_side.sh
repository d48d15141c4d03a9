#!/bin/bash
# Every side-by-side benchmark in one run: each area's script measures its rows against the tool
# a user would pick instead and prints each row as "work | ours | peer | ratio" (medians of
# pairs run A B A B). This script runs the areas one after the other, says the machine's load
# before each, and ends with all rows in one table.
#   bench/run_side_by_side.sh [build dir]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)

# One script an area, by path; an area may name a second path that an older tree uses.
areas=(
  "import/run_bench.sh"
  "thumbnail/run_bench.sh"
  "loopback/run_bench.sh"
  "metadata/run_bench.sh metadata/run_benchmarks.sh"
  "keywords/run_bench.sh"
  "json/run_bench.sh"
)

load() { echo "load average $(uptime | sed 's/.*load average: //') on $(nproc) cores"; }
rows=$(mktemp)
said=$(mktemp)
trap 'rm -f "$rows" "$said"' EXIT

for area in "${areas[@]}"; do
  script=
  for candidate in $area; do
    if [ -x "$here/$candidate" ]; then script=$here/$candidate; break; fi
  done
  if [ -z "$script" ]; then
    echo "== ${area%% *}: no script, skipped"
    continue
  fi
  echo "== ${script#"$here"/}  ($(load))"
  # A row is a line of four cells; everything else the script says is shown as it comes.
  "$script" "$build" 2>&1 | tee "$said"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || echo "!! ${script#"$here"/} ended with status $status"
  grep -E '^[^|]+( \| [^|]+){3}$' "$said" | grep -v '^work | ours' >>"$rows"
done

echo
echo "== all rows  ($(load))"
echo "work | ours | peer | ratio"
echo "---|---|---|---"
cat "$rows"
