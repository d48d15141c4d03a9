#!/usr/bin/env bash
# fake-web-service refuses what it cannot use, an authority file it cannot write among them:
# usage on standard error, exit 2, and nothing written into the folder it was started in. With
# good options it serves and writes its authority.
#   fake_service_options_test.sh FAKE_WEB_SERVICE
set -uo pipefail
fake=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

refused=(
  "--help"
  "-h"
  "--port"
  "--ca-out"
  "--bogus 1"
  "--port abc"
  "--port 8443x"
  "--port -1"
  "--port 65536"
  "--port 8443 --verbose"
  "--port 0 --ca-out $work/missing/ca.pem"
  "--port 0 --ca-out $work"
)
for words in "${refused[@]}"; do
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  # shellcheck disable=SC2086  # each case is a list of words
  (cd "$work/cwd" && timeout 10 "$fake" $words > "$work/out" 2> "$work/err")
  status=$?
  [ "$status" -eq 2 ] || fail "[$words] ended with $status, not 2"
  grep -q '^usage: fake-web-service' "$work/err" || fail "[$words] printed no usage"
  [ -z "$(ls -A "$work/cwd")" ] || fail "[$words] wrote $(ls -A "$work/cwd")"
  # An authority file it cannot write is named on one line, before the usage.
  if [[ " $words " == *" --ca-out /"* ]]; then
    file=${words##*--ca-out }
    head -n 1 "$work/err" | grep -qF "$file" || fail "[$words] did not name $file: $(cat "$work/err")"
    sed -n 2p "$work/err" | grep -q '^usage: fake-web-service' || fail "[$words] said more than one line first"
  fi
done
[ ! -e "$work/missing" ] || fail "a missing folder for the authority was made"

# Good options: it serves, says where, and writes the authority where it was told.
mkdir -p "$work/good"
"$fake" --port 0 --ca-out "$work/good/ca.pem" > "$work/good/out" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q '^serving https://127.0.0.1:' "$work/good/out" && break
  sleep 0.1
done
grep -q '^serving https://127.0.0.1:' "$work/good/out" || fail "good options: not serving: $(cat "$work/good/out")"
grep -q 'BEGIN CERTIFICATE' "$work/good/ca.pem" 2>/dev/null || fail "good options: no authority written"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null

exit $failed
