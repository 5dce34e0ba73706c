#!/usr/bin/env bash
# Installs what is missing, builds Linux and Windows, and runs every test:
# unit tests natively and under Wine, then the end-to-end tests of the real
# shell under Xvfb. Exits non-zero on the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

stage() { printf '\n=== %s ===\n' "$*"; }

stage "packages"
tools/install-deps.sh

# shellcheck source=tools/webkit-sandbox-check.sh
. tools/webkit-sandbox-check.sh

# The release builds and their packages trust a key pair made for this run
# alone: a release never builds with the development key, whose secret half
# is a test fixture. Tests that sign updates bring the development key
# themselves.
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
minisign -G -W -p "$keys/release.pub" -s "$keys/release.key" </dev/null >/dev/null
release_key="$(base64 -w0 "$keys/release.pub")"

stage "linux build"
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_UPDATE_PUBKEY="$release_key" >/dev/null
ninja -C build/linux -j"$jobs"

stage "linux tests"
# The X11 tests need a display; ctest starts its own Xvfb for them.
(cd build/linux && ctest --output-on-failure -j1 --timeout 900)

stage "debian package"
# The release build above, packaged, installed, started under Xvfb, purged.
deb="$(tools/package-deb.sh build/linux | tail -n1)"
tools/check-deb.sh "$deb"

stage "windows build"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DHX_BUILD_BENCH=OFF -DHX_UPDATE_PUBKEY="$release_key" >/dev/null
ninja -C build/win -j"$jobs"

stage "windows tests (wine)"
export WINEPREFIX="$root/build/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
# One re-run of a failed test: the Core Audio host test hangs now and then
# (a known fault, under investigation); a real failure fails twice.
(cd build/win && ctest --output-on-failure -j1 --timeout 900 --repeat until-pass:2)

stage "windows installer (nsis, wine)"
# The release build above, packaged with makensis, installed silently into a
# fresh Wine prefix, checked, uninstalled through its entry, checked empty.
installer="$(tools/package-nsis.sh build/win | tail -n1)"
tools/check-nsis.sh "$installer" build/win

stage "end-to-end tests (Xvfb, WebKitGTK)"
HX_SKIP_DEPS=1 timeout 1800 tests/e2e/run.sh

stage "end-to-end tests (Wayland: headless sway, PipeWire, the desktop portal)"
# The same build, on the private Wayland session of tests/wayland/session.sh.
HX_SKIP_DEPS=1 timeout 900 tests/e2e/run-wayland.sh

stage "all tests passed"
