#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests use.
# Idempotent: packages already present are not touched, and the package
# index is refreshed at most once per run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  nlohmann-json3-dev libfmt-dev libicu-dev nodejs
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri libx11-dev libxi-dev libxtst-dev libpng-dev
  libturbojpeg0-dev libxrandr-dev libxcomposite-dev libxext-dev libxdamage-dev libxfixes-dev
  xvfb xauth xdotool x11-utils x11-xkb-utils imagemagick dbus dbus-x11 openssl
  x11-xserver-utils
  python3 python3-gi trayer openbox wmctrl dunst libglib2.0-bin
  dpkg-dev bubblewrap xdg-dbus-proxy
  libpulse-dev pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio sox pipewire pipewire-pulse wireplumber
  libpipewire-0.3-dev xdg-desktop-portal sway iproute2
  libcurl4-openssl-dev libgcrypt20-dev libarchive-dev zlib1g-dev dpkg-dev
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi
