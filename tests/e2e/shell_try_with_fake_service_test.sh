#!/usr/bin/env bash
# scripts/try-with-fake-service in a stand-in tree whose set-up, build and two programs only
# record what they were given: it builds just the program and the fake, points the program at
# the fake, keeps the try's state in a throw-away folder and ends the fake afterwards.
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/build"
cp "$script" "$tree/scripts/try-with-fake-service"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/setup"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/build-args"\n' "$tree" > "$tree/scripts/build"
cat > "$tree/build/fake-web-service" <<FAKE
#!/usr/bin/env bash
while [ \$# -gt 0 ]; do
  case \$1 in --ca-out) echo "test authority" > "\$2"; shift ;; esac
  shift
done
echo \$\$ > "$tree/fake-pid"
exec sleep 120
FAKE
cat > "$tree/build/quarvelin-keywords" <<PROGRAM
#!/bin/sh
echo "\$XDG_DATA_HOME" > "$tree/program-data-home"
echo "\$QK_ACCOUNT_SERVICE_URL \$(cat "\$QK_EXTRA_CA_FILE") \$*" > "$tree/program-saw"
PROGRAM
chmod +x "$tree/scripts/"* "$tree/build/"*

failed=0
expect() {  # what, expected, seen
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], saw [$3]" >&2
    failed=1
  fi
}

DISPLAY=:99 QK_FAKE_SERVICE_PORT=8555 "$tree/scripts/try-with-fake-service" --dev > "$tree/out" 2>&1 || {
  cat "$tree/out" >&2
  exit 1
}
expect "the build" "$(printf '%s\n' "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- quarvelin-keywords fake-web-service)" \
  "$(cat "$tree/build-args")"
expect "what the program saw" "https://127.0.0.1:8555 test authority --dev" "$(cat "$tree/program-saw")"
data_home=$(cat "$tree/program-data-home")
case $data_home in
  /tmp/*|"${TMPDIR:-/tmp}"/*) ;;
  *) expect "a throw-away data folder" "a folder under the temporary folder" "$data_home" ;;
esac
expect "the data folder removed afterwards" "gone" "$([ -e "$data_home" ] && echo there || echo gone)"
fake=$(cat "$tree/fake-pid")
for _ in $(seq 100); do kill -0 "$fake" 2>/dev/null || break; sleep 0.1; done
expect "the fake ended afterwards" "ended" "$(kill -0 "$fake" 2>/dev/null && echo running || echo ended)"
kill "$fake" 2>/dev/null || true
[ "$failed" = 0 ] && echo "try-with-fake-service: passed"
exit "$failed"
