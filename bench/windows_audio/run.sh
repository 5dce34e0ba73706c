#!/bin/sh
# The Windows session mix of 4 sessions under Wine, against the Core Audio
# stand-in, in the Windows build folder given (default build/win).
# Usage: bench/windows_audio/run.sh [build folder] [seconds of sound]
set -e
build=$(cd "${1:-build/win}" && pwd)
seconds=${2:-20}
ninja -C "$build" hx_coreaudio_mix_bench >/dev/null
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
cd "$build/tests/coreaudio_double"
wine ./hx_coreaudio_mix_bench.exe "$seconds" 2>/dev/null
