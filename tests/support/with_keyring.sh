#!/bin/sh
# Runs a command on a private session bus with an unlocked gnome-keyring serving the Secret
# Service, in a throw-away home, so tests never touch the user's own keyring.
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" \
  dbus-run-session -- sh -c 'echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"' sh "$@"
