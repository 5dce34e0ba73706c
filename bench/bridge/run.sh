#!/usr/bin/env bash
# Runs the bridge benchmark with each channel transport on a private X
# server and session bus, then prints one table of the figures.
# Usage: bench/bridge/run.sh <build dir> [--quick] [--transports="extension stream evaluate"]
set -euo pipefail
build="${1:?build dir}"
shift || true
transports="extension stream evaluate"
args=()
for a in "$@"; do
  case "$a" in
    --transports=*) transports="${a#--transports=}" ;;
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
for transport in $transports; do
  echo "== transport: $transport"
  DISPLAY="$display" dbus-run-session -- timeout 600 "$bin" "--transport=$transport" "${args[@]}" \
    2>"$out/$transport.err" | tee "$out/$transport.json"
done
python3 "$(dirname "$0")/summary.py" "$out" $transports
