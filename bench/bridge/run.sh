#!/usr/bin/env bash
# Runs the bridge benchmark with each channel transport on a private X
# server and session bus, --runs times each (3 by default; the transports
# alternate within a round), then prints one table of the figures: each the
# median over the runs with their spread (min–max).
# Usage: bench/bridge/run.sh <build dir> [--quick] [--runs=N] [--transports="extension stream evaluate"]
set -euo pipefail
build="${1:?build dir}"
shift || true
transports="extension stream evaluate"
runs=3
args=()
for a in "$@"; do
  case "$a" in
    --transports=*) transports="${a#--transports=}" ;;
    --runs=*) runs="${a#--runs=}" ;;
    *) args+=("$a") ;;
  esac
done
bin="$build/bench/bridge/hx_bridge_bench"
display=":$((90 + RANDOM % 100))"
out="$(mktemp -d)"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$out"' EXIT
sleep 1
for run in $(seq "$runs"); do
  for transport in $transports; do
    echo "== run $run of $runs, transport: $transport" >&2
    DISPLAY="$display" dbus-run-session -- timeout 600 "$bin" "--transport=$transport" "${args[@]}" \
      2>"$out/$transport.$run.err" >"$out/$transport.$run.json" || true
  done
done
python3 "$(dirname "$0")/summary.py" "$out" "$runs" $transports
