#!/bin/sh
# Fails when an executable imports, from any DLL, a function that the first
# Windows 10 release (1507, build 10240) lacks: the loader then refuses the
# whole program without a message. Such functions must be looked up with
# GetProcAddress, which leaves them out of the import table.
# Usage: check-imports.sh OBJDUMP EXE
set -eu
objdump=$1
exe=$2

# Functions added after 1507, with the release that brought each.
newer='
AdjustWindowRectExForDpi 1607
AreDpiAwarenessContextsEqual 1607
EnableNonClientDpiScaling 1607
GetAwarenessFromDpiAwarenessContext 1607
GetDialogControlDpiChangeBehavior 1703
GetDialogDpiChangeBehavior 1703
GetDpiAwarenessContextForProcess 1803
GetDpiForShellUIComponent 1607
GetDpiForSystem 1607
GetDpiForWindow 1607
GetDpiFromDpiAwarenessContext 1803
GetSystemDpiForProcess 1803
GetSystemMetricsForDpi 1607
GetThreadDescription 1607
GetThreadDpiAwarenessContext 1607
GetThreadDpiHostingBehavior 1803
GetWindowDpiAwarenessContext 1607
GetWindowDpiHostingBehavior 1803
IsValidDpiAwarenessContext 1607
SetDialogControlDpiChangeBehavior 1703
SetDialogDpiChangeBehavior 1703
SetProcessDpiAwarenessContext 1703
SetThreadDescription 1607
SetThreadDpiAwarenessContext 1607
SetThreadDpiHostingBehavior 1803
SystemParametersInfoForDpi 1607
CreatePseudoConsole 1809
ResizePseudoConsole 1809
ClosePseudoConsole 1809
VirtualAlloc2 1803
MapViewOfFile3 1803
GetTempPath2W 11
GetTempPath2A 11
'

dump=$("$objdump" -p "$exe")
# "DLL Name: X" opens a DLL's list; its rows are "vma hint name".
imports=$(printf '%s\n' "$dump" | awk '
  /^[ \t]*DLL Name:/ { dll = $3; next }
  dll != "" && NF == 3 && $1 ~ /^[0-9a-fA-F]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3; next }
  dll != "" && NF == 0 { dll = "" }')
count=$(printf '%s\n' "$imports" | grep -c . || true)
if [ "$count" -lt 20 ]; then
  echo "read only $count imports from $exe: the dump's format is not the one expected" >&2
  exit 2
fi

hits=$(printf '%s\n' "$newer" | while read -r name release; do
  [ -n "$name" ] || continue
  printf '%s\n' "$imports" | awk -v n="$name" -v r="$release" -v exe="$exe" \
    '$2 == n { print exe " imports " n " from " $1 ": it exists from Windows 10 " r " only; look it up at run time" }'
done)
if [ -n "$hits" ]; then
  printf '%s\n' "$hits" >&2
  exit 1
fi
# These exist on Windows 10, but not in every d3d11.dll (Wine's lacks
# them): imported, a call aborts the program instead of failing one step.
for name in CreateDirect3D11DeviceFromDXGIDevice CreateDirect3D11SurfaceFromDXGISurface; do
  if printf '%s\n' "$imports" | awk -v n="$name" '$2 == n { found = 1 } END { exit !found }'; then
    echo "$exe imports $name: look it up at run time, some d3d11.dll lack it" >&2
    exit 1
  fi
done
echo "$count imports read, none newer than Windows 10 1507"
