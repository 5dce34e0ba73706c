#!/bin/sh
# Runs a Windows program on a display of its own in a Wine prefix of its own
# whose device enumerator is the Core Audio stand-in: Wine looks its COM
# classes up under HKLM only, so the stand-in cannot be registered for the
# processes of one test in a shared prefix.
# Usage: coreaudio-prefix.sh <prefix folder> <stand-in dll> <program> [args]
set -e
prefix=$1
double=$2
shift 2
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
key='HKLM\Software\Classes\CLSID\{BCDE0395-E52F-467C-8E3D-C4579291692E}\InprocServer32'
wine reg add "$key" /ve /d "$(winepath -w "$double")" /f >/dev/null 2>&1
wine reg add "$key" /v ThreadingModel /d Both /f >/dev/null 2>&1
exec "$(dirname "$0")/../win32/on-own-display.sh" "$@"
