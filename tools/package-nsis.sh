#!/usr/bin/env bash
# Builds the per-user Windows installer halvex_<version>_x64-setup.exe from a
# release-preset Windows build folder (default build/win) that trusts the
# publisher's update key, never the development key, with makensis: the
# stripped halvex.exe, every DLL it needs that is not part of Windows (the
# build links its runtime statically, so normally none), and the icon.
# Usage: tools/package-nsis.sh [build folder] [output folder]
# Prints the installer's path as its last line.
set -euo pipefail
umask 022

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build/win}" && pwd)"
out="${2:-$build}"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  echo "package-nsis: $build is not a configured build folder" >&2
  exit 1
fi
if ! grep -q '^CMAKE_SYSTEM_NAME:.*=Windows$\|^CMAKE_TOOLCHAIN_FILE:.*mingw' "$build/CMakeCache.txt"; then
  echo "package-nsis: $build is not a Windows build" >&2
  exit 1
fi
preset="$(cache_value HX_PRESET)"
if [[ "$preset" != release ]]; then
  echo "package-nsis: $build is built with the $preset preset; only a release build is packaged" >&2
  exit 1
fi
# shellcheck source=tools/update-key.sh
. "$repo/tools/update-key.sh"
refuse_development_key package-nsis "$build" "$repo"
product="$(cache_value HX_PRODUCT_NAME)"
version="$(cache_value HX_VERSION)"
identifier="$(cache_value HX_IDENTIFIER)"
# The version resource wants four numbers: the leading ones, zeros after.
IFS=. read -r -a numbers <<<"$(grep -oE '^[0-9]+(\.[0-9]+)*' <<<"$version" || echo 0)"
while ((${#numbers[@]} < 4)); do numbers+=(0); done
file_version="$(IFS=.; echo "${numbers[*]:0:4}")"

# Up to date with the sources (a no-op after the test build).
ninja -C "$build" halvex >/dev/null

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-strip -o "$stage/halvex.exe" "$build/src/app/halvex.exe"
install -m 0644 "$repo/icons/icon.ico" "$stage/halvex.ico"

# The DLLs the executable imports, and theirs in turn, that come from the
# MinGW tree rather than from Windows.
dll_dirs=(/usr/x86_64-w64-mingw32/bin /usr/x86_64-w64-mingw32/lib
  /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
find_dll() {
  local d
  for d in "${dll_dirs[@]}"; do
    [[ -d "$d" ]] || continue
    find "$d" -maxdepth 1 -iname "$1" -print -quit
  done | head -n1
}
shipped=(halvex.exe)
queue=(halvex.exe)
while ((${#queue[@]})); do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    [[ -e "$stage/$dll" ]] && continue
    path="$(find_dll "$dll")"
    [[ -n "$path" ]] || continue
    install -m 0644 "$path" "$stage/$dll"
    shipped+=("$dll")
    queue+=("$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$stage/$file" | sed -n 's/^\s*DLL Name: //p')
done

for f in "${shipped[@]}"; do
  printf 'File "%s/%s"\n' "$stage" "$f"
done >"$stage/files.nsh"
for f in "${shipped[@]}"; do
  printf 'Delete "$INSTDIR\\%s"\n' "$f"
done >"$stage/unfiles.nsh"

mkdir -p "$out"
out="$(cd "$out" && pwd)"
installer="$out/halvex_${version}_x64-setup.exe"
makensis -V2 -NOCD \
  "-DPRODUCT=$product" "-DIDENTIFIER=$identifier" "-DVERSION=$version" \
  "-DFILE_VERSION=$file_version" "-DSTAGE=$stage" "-DOUTFILE=$installer" \
  "$repo/tools/nsis/halvex.nsi" >"$stage/makensis.log" 2>&1 || {
  cat "$stage/makensis.log" >&2
  exit 1
}
echo "package-nsis: ${shipped[*]} into $(du -k "$installer" | cut -f1) KiB" >&2
echo "$installer"
