#!/usr/bin/env bash
# Runs the bridge benchmark with both channel transports on a private X
# server and session bus. Usage: bench/bridge/run.sh <build dir> [--quick]
set -euo pipefail
build="${1:?build dir}"
shift || true
bin="$build/bench/bridge/hx_bridge_bench"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
for transport in stream evaluate; do
  echo "== transport: $transport"
  DISPLAY="$display" dbus-run-session -- timeout 300 "$bin" "--transport=$transport" "$@"
done
