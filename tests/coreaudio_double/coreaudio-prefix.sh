#!/bin/sh
# Runs a Windows program on a display of its own in a Wine prefix of its own
# whose Core Audio is the stand-in: Wine looks its COM classes up under HKLM
# only, so the stand-in cannot be registered for the processes of one test
# in a shared prefix.
#
# The shell reaches Core Audio two ways, and both must land in one module:
# CoCreateInstance(MMDeviceEnumerator) for the sessions, and
# LoadLibraryW(L"mmdevapi.dll") + GetProcAddress for
# ActivateAudioInterfaceAsync. Measured under Wine 8 with a probe that loads
# both ways in either order:
#   - a copy named mmdevapi.dll beside the exe is ignored without an
#     override (Wine loads its builtin, even reporting the path beside the
#     exe); with WINEDLLOVERRIDES "mmdevapi=n,b" it is the one loaded;
#   - the HKLM class pointing at a file of another name loads that file as
#     a second module, with state of its own;
#   - the HKLM class pointing at the very copy beside the exe, plus the
#     override, gives one module for both ways, in either order.
# So the stand-in is copied to <prefix>/app/mmdevapi.dll, the class points
# there, the override is added, and HX_COREAUDIO_APP_DIR (a Windows path)
# tells the program to run the shell from that folder.
# Usage: coreaudio-prefix.sh <prefix folder> <stand-in dll> <program> [args]
set -e
prefix=$1
double=$2
shift 2
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
mkdir -p "$prefix/app"
cp "$double" "$prefix/app/mmdevapi.dll"
key='HKLM\Software\Classes\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32'
wine reg add "$key" /ve /d "$(winepath -w "$prefix/app/mmdevapi.dll")" /f >/dev/null 2>&1
wine reg add "$key" /v ThreadingModel /d Both /f >/dev/null 2>&1
HX_COREAUDIO_APP_DIR=$(winepath -w "$prefix/app")
export HX_COREAUDIO_APP_DIR
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mmdevapi=n,b"
exec "$(dirname "$0")/../win32/on-own-display.sh" "$@"
