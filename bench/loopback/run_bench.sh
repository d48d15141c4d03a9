#!/bin/bash
# wrk against the loopback server's ping and file-lookup routes while the import of a folder of
# 5,000 images runs again and again, beside the same wrk run against a minimal cpp-httplib server
# that answers a constant (the library's ceiling on this machine). Runs in a private network
# namespace so that it never meets another server on this machine.
#   run_bench.sh <build dir> [folder] [seconds] [connections]
set -euo pipefail
build=$(realpath "${1:?build dir}")
folder=${2:-/tmp/qk-loopback-bench}
seconds=${3:-10}
connections=${4:-16}
if [ -z "${QK_IN_NAMESPACE:-}" ]; then
  exec env QK_IN_NAMESPACE=1 unshare -n "$0" "$build" "$folder" "$seconds" "$connections"
fi
ip link set lo up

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

run_wrk() {  # title, url, extra wrk arguments...
  local title=$1 url=$2; shift 2
  echo "== $title"
  wrk -t2 -c"$connections" -d"${seconds}s" --latency "$@" "$url" >"$work/wrk.txt"
  grep -E 'Requests/sec|^ +99%|^ +50%|requests in|Socket errors|Non-2xx' "$work/wrk.txt"
  if grep -qE 'Socket errors|Non-2xx' "$work/wrk.txt"; then echo "FAILED REQUESTS"; fi
}

"$build/bench/loopback/loopback_bench" "$folder" 19080 >"$work/bench.out" 2>"$work/import.txt" &
pids+=($!)
for _ in $(seq 300); do grep -q ready "$work/bench.out" 2>/dev/null && break; sleep 0.1; done
sleep 2  # let the first import get going
run_wrk "program /api/ping during import" "http://127.0.0.1:19080/api/ping"
run_wrk "program /api/getsingleFilebyfilename during import" "http://127.0.0.1:19080/api/getsingleFilebyfilename" \
  -s "$work/lookup.lua"
echo "== imports meanwhile"
grep '^import' "$work/import.txt" || echo "(the first import had not finished)"
kill "${pids[0]}"

"$build/bench/loopback/constant_server" 19081 &
pids+=($!)
sleep 0.5
run_wrk "minimal cpp-httplib server, constant answer" "http://127.0.0.1:19081/ping"
