#!/usr/bin/env bash
# Runs one built harness for a bounded time over a copy of its seed corpus.
# usage: run_harness.sh <binary> <seed corpus dir> <work dir> <seconds>
set -euo pipefail
binary=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
exec "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=200000 \
  -artifact_prefix="$work/" "$work/corpus"
