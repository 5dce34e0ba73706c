#!/usr/bin/env bash
# bench/audio_latency.py against PipeWire's pulse server instead of the e2e
# session's PulseAudio: starts pipewire, wireplumber and pipewire-pulse with a
# private runtime folder and session bus, adds a null sink as the default
# output, runs the bench, and stops them again.
# Usage: bench/audio_pipewire.sh [clicks]   (after tests/e2e/run.sh has built build/e2e)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
for tool in pipewire wireplumber pipewire-pulse; do
  command -v "$tool" >/dev/null || { echo "audio_pipewire.sh: $tool is missing (apt-get install pipewire pipewire-pulse wireplumber)" >&2; exit 1; }
done
work="$(mktemp -d)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
pipewire >"$work/pipewire.log" 2>&1 & pids+=($!)
sleep 0.5
wireplumber >"$work/wireplumber.log" 2>&1 & pids+=($!)
pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 & pids+=($!)
server="unix:$XDG_RUNTIME_DIR/pulse/native"
for _ in $(seq 1 100); do PULSE_SERVER="$server" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
PULSE_SERVER="$server" pactl info | grep -E '^Server (Name|Version)'
PULSE_SERVER="$server" pactl load-module module-null-sink sink_name=hx_bench_out >/dev/null
PULSE_SERVER="$server" pactl set-default-sink hx_bench_out
# HX_BENCH_PW_QUANTUM=N forces the graph's period (PipeWire raises its minimum
# to 1024 frames inside a virtual machine, which then rules the latency).
if [[ -n "${HX_BENCH_PW_QUANTUM:-}" ]]; then
  pw-metadata -n settings 0 clock.force-quantum "$HX_BENCH_PW_QUANTUM" >/dev/null
fi
HX_BENCH_PULSE_SERVER="$server" python3 "$repo/bench/audio_latency.py" "$@"
