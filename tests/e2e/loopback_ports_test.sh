#!/usr/bin/env bash
# Real copies of the program and the loopback server's fixed ports. Runs in a private network
# namespace, so parallel runs on this machine never share 19080..19085.
#   loopback_ports_test.sh PROGRAM
set -euo pipefail
program=$1
if [ "$(id -u)" -ne 0 ]; then echo "needs root for a private network namespace"; exit 77; fi
if [ -z "${QK_IN_NAMESPACE:-}" ]; then
  exec env QK_IN_NAMESPACE=1 unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

# Starts one copy with its own empty data folders; its lines go to $work/NAME.out and .err.
start_copy() {
  local name=$1
  mkdir -p "$work/$name/data" "$work/$name/home"
  env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" NO_AT_BRIDGE=1 XDG_DATA_HOME="$work/$name/data" \
    HOME="$work/$name/home" "$program" --dev >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  echo $! >"$work/$name.pid"
}

# Waits until FILE holds a line matching PATTERN (at most 120 s).
wait_for_line() {
  local file=$1 pattern=$2
  for _ in $(seq 1200); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no line matching '$pattern' in $file:"; cat "$file"; return 1
}

fail() { echo "FAIL: $*"; exit 1; }

# Two copies started at once take the first two ports.
start_copy first
start_copy second
wait_for_line "$work/first.out" '^\[HTTP\] Server started on port '
wait_for_line "$work/second.out" '^\[HTTP\] Server started on port '
ports=$(cat "$work/first.out" "$work/second.out" | sed -n 's/^\[HTTP\] Server started on port //p' | sort | tr '\n' ' ')
[ "$ports" = "19080 19081 " ] || fail "two copies took ports '$ports', not 19080 and 19081"
grep -q '^\[HTTP\] Port 19080 is in use, trying next...$' "$work/first.out" "$work/second.out" ||
  fail "no copy says that 19080 is in use"
for name in first second; do
  port=$(sed -n 's/^\[HTTP\] Server started on port //p' "$work/$name.out")
  body=$(curl -s --max-time 5 "http://127.0.0.1:$port/api/ping")
  case "$body" in '{"success":true,"service":'*) ;; *) fail "$name copy on $port answers '$body'" ;; esac
done
kill "$(cat "$work/first.pid")" "$(cat "$work/second.pid")"
# Their listening sockets are gone only once they have ended.
wait "$(cat "$work/first.pid")" "$(cat "$work/second.pid")" || true

# With all six ports held by another program, a copy runs on without the server.
python3 - "$work/held" <<'PY' &
import socket, sys, time
held = []
for port in range(19080, 19086):
    s = socket.socket()
    # As the program does: a connection of an ended copy left in TIME_WAIT does not keep the port.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    held.append(s)
open(sys.argv[1], "w").write("ready")
time.sleep(600)
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$work/held" ] && break; sleep 0.1; done
start_copy third
wait_for_line "$work/third.err" '^\[HTTP\] Failed to start server: All ports in the group are occupied$'
[ "$(grep -c ' is in use, trying next...$' "$work/third.out")" = 6 ] || fail "not six in-use lines: $(cat "$work/third.out")"
grep -q '^\[HTTP\] Server starting on port' "$work/third.out" && fail "a server started although every port is held"
sleep 2
kill -0 "$(cat "$work/third.pid")" 2>/dev/null || fail "the program ended after the server could not start"
echo "PASS"
