#!/bin/sh
# The Windows session mix of 4 sessions under Wine, against the Core Audio
# stand-in, in the Windows build folder given (default build/win): the CPU
# of the mix, then the time from a stand-in packet to the page's message in
# halvex.exe (with the WebView2 stand-in, in the stand-in's own prefix).
# Usage: bench/windows_audio/run.sh [build folder] [seconds of sound]
set -e
build=$(cd "${1:-build/win}" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
ninja -C "$build" hx_coreaudio_mix_bench hx_coreaudio_latency_bench >/dev/null
export WINEDEBUG=-all
double="$build/tests/coreaudio_double"
(
  export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
  cd "$double" && wine ./hx_coreaudio_mix_bench.exe "$seconds" 2>/dev/null
)
HX_BENCH_SECONDS=$seconds WINEDLLOVERRIDES="mscoree,mshtml=" \
  "$here/../../tests/coreaudio_double/coreaudio-prefix.sh" "$double/prefix" "$double/hx_coreaudio_double.dll" \
  "$double/bench/hx_coreaudio_latency_bench.exe" 2>/dev/null | grep -E '^(the mix|median|95th|maximum)'
