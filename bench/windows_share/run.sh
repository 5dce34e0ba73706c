#!/bin/sh
# The Windows share per 1080p frame under Wine (Direct3D needs a display:
# an Xvfb of its own), in the Windows build folder given (default build/win).
# Usage: bench/windows_share/run.sh [build folder] [frames]
set -e
build=$(cd "${1:-build/win}" && pwd)
frames=${2:-120}
ninja -C "$build" hx_wgc_share_bench >/dev/null
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
cd "$build/tests/win32/bench"
xvfb-run -a -s "-screen 0 1920x1080x24" wine ./hx_wgc_share_bench.exe "$frames" 2>/dev/null
