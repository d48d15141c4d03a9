#!/bin/bash
# The loopback server's file lookup while the import of a folder of 5,000 images runs again and
# again, beside its ping in the same server at the same time; then the same lookup with the
# catalogue at rest, and a minimal cpp-httplib server that answers a constant (the library's
# ceiling on this machine). Ping and lookup run alternately (A B A B ...), each for a few
# seconds, and the row gives the medians of requests per second and their ratio:
#   work | ours | peer | ratio
# Runs in a private network namespace so that it never meets another server on this machine.
#   run_bench.sh <build dir> [folder] [seconds] [connections] [rounds]
# QK_LOOPBACK_BENCH names another loopback_bench binary (a build of an earlier commit, say).
set -euo pipefail
build=$(realpath "${1:?build dir}")
folder=${2:-/tmp/qk-loopback-bench}
seconds=${3:-5}
connections=${4:-16}
rounds=${5:-3}
if [ -z "${QK_IN_NAMESPACE:-}" ]; then
  exec env QK_IN_NAMESPACE=1 unshare -n "$0" "$build" "$folder" "$seconds" "$connections" "$rounds"
fi
ip link set lo up
bench=${QK_LOOPBACK_BENCH:-$build/bench/loopback/loopback_bench}

if [ "$(find "$folder" -maxdepth 1 -name 'img_*.jpg' 2>/dev/null | wc -l)" -ne 5000 ]; then
  rm -rf "$folder"
  "$build/bench/import/import_bench" generate "$folder" 5000 0.2 >/dev/null
fi
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

cat >"$work/lookup.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"filename":"img_00042.jpg"}'
wrk.headers["Content-Type"] = "application/json"
LUA

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Requests per second of one wrk run; fails the benchmark when a request failed.
rate() {  # url, extra wrk arguments...
  local url=$1; shift
  wrk -t2 -c"$connections" -d"${seconds}s" --latency "$@" "$url" >"$work/wrk.txt"
  if grep -qE 'Socket errors|Non-2xx' "$work/wrk.txt"; then
    cat "$work/wrk.txt" >&2
    echo "FAILED REQUESTS" >&2
    exit 1
  fi
  awk '/Requests\/sec/ { print $2 }' "$work/wrk.txt"
}

start_server() {  # port, [once]
  "$bench" "$folder" "$@" >"$work/bench.out" 2>>"$work/import.txt" &
  pids+=($!)
  for _ in $(seq 600); do grep -q ready "$work/bench.out" 2>/dev/null && break; sleep 0.1; done
}

# Ping and lookup, alternately, `rounds` times each; prints the row.
side_by_side() {  # work, port
  local title=$1 port=$2 i
  : >"$work/ping"; : >"$work/lookup"
  for ((i = 0; i < rounds; i++)); do
    rate "http://127.0.0.1:$port/api/getsingleFilebyfilename" -s "$work/lookup.lua" >>"$work/lookup"
    rate "http://127.0.0.1:$port/api/ping" >>"$work/ping"
  done
  awk -v w="$title" -v l="$(median <"$work/lookup")" -v p="$(median <"$work/ping")" 'BEGIN {
    printf "%s | %.0f req/s | /api/ping %.0f req/s | %.2f\n", w, l, p, l / p
  }'
}

uptime
echo "work | ours | peer | ratio"
start_server 19080
sleep 2  # let the first import get going
side_by_side "loopback file lookup during an import" 19080
kill "${pids[-1]}"
echo "imports meanwhile: $(grep -c '^import' "$work/import.txt"), $(awk '/^import/ { print $(NF - 1) }' "$work/import.txt" | median) s each (median)"

start_server 19082 once
side_by_side "loopback file lookup, catalogue at rest" 19082
kill "${pids[-1]}"

"$build/bench/loopback/constant_server" 19081 &
pids+=($!)
sleep 0.5
echo "minimal cpp-httplib server, constant answer: $(rate "http://127.0.0.1:19081/ping") req/s"
