#!/usr/bin/env bash
# Builds halvex_<version>_amd64.deb from a release-preset build folder
# (default build/linux, the one the tests build) that trusts the publisher's
# update key, never the development key: the files come from
# `cmake --install` into a staging tree, the run-time dependencies from
# dpkg-shlibdeps, and the package from dpkg-deb.
# Usage: tools/package-deb.sh [build folder] [output folder]
# Prints the package's path as its last line.
set -euo pipefail
umask 022

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build/linux}" && pwd)"
out="${2:-$build}"
maintainer="${HX_DEB_MAINTAINER:-Halvex developers <dev@halvex.chat>}"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  echo "package-deb: $build is not a configured build folder" >&2
  exit 1
fi
preset="$(cache_value HX_PRESET)"
if [[ "$preset" != release ]]; then
  echo "package-deb: $build is built with the $preset preset; only a release build is packaged" >&2
  exit 1
fi
# shellcheck source=tools/update-key.sh
. "$repo/tools/update-key.sh"
refuse_development_key package-deb "$build" "$repo"
version="$(cache_value HX_VERSION)"
identifier="$(cache_value HX_IDENTIFIER)"
arch="$(dpkg --print-architecture)"

# Up to date with the sources (a no-op after the test build).
ninja -C "$build" halvex >/dev/null

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null

doc="$root/usr/share/doc/halvex"
install -d "$doc"
install -m 0644 "$repo/tools/deb/copyright" "$doc/copyright"
{
  echo "halvex ($version) stable; urgency=medium"
  echo
  echo "  * Release $version of the $identifier desktop shell."
  echo
  echo " -- $maintainer  $(date -R -d "@${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n > "$doc/changelog.Debian.gz"

# dpkg-shlibdeps reads the package list from debian/control.
mkdir -p "$stage/debian"
printf 'Source: halvex\n\nPackage: halvex\nArchitecture: any\n' > "$stage/debian/control"
shlibs="$(cd "$stage" && dpkg-shlibdeps -O -e root/usr/bin/halvex 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
if [[ -z "$shlibs" ]]; then
  echo "package-deb: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
rm -rf "$stage/debian"

# WebKit's web processes run in bubblewrap with xdg-dbus-proxy; the shell
# turns that sandbox on, so it depends on them itself. libcurl, libpulse and
# libarchive are opened when first needed (an update transfer, a sound
# query, a ZIP package), so dpkg-shlibdeps cannot see them.
install -d "$root/DEBIAN"
cat > "$root/DEBIAN/control" <<CONTROL
Package: halvex
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $shlibs, libcurl4, libpulse0, libarchive13, bubblewrap, xdg-dbus-proxy
Recommends: dunst | notification-daemon
Section: net
Priority: optional
Homepage: https://halvex.chat
Description: Halvex voice chat desktop shell
 The desktop host of the Halvex voice chat web client: push-to-talk and a
 global mute hotkey, screen and application sound sharing, desktop
 notifications, a tray icon and start with the desktop session.
CONTROL

mkdir -p "$out"
deb="$out/halvex_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
