#!/usr/bin/env bash
# Installs a halvex .deb on this machine with dpkg, starts the installed
# /usr/bin/halvex in a private X session (Xvfb, a session bus, HOME and the
# XDG folders in a temporary folder), waits for its main window to be mapped
# and its first log line, then ends it and purges the package.
# Usage: tools/check-deb.sh path/to/halvex_<version>_<arch>.deb
set -euo pipefail

deb="$(realpath "$1")"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The package's one desktop entry is named by the application identifier.
identifier="$(dpkg-deb --fsys-tarfile "$deb" | tar -t |
  sed -n 's|^\./usr/share/applications/\(.*\)\.desktop$|\1|p')"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# Another package tool may hold dpkg's lock for a moment.
dpkg_retry() {
  for _ in $(seq 1 60); do
    if $sudo env DEBIAN_FRONTEND=noninteractive "$@" 2>"$work/dpkg.err"; then return 0; fi
    grep -q 'lock' "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
    sleep 5
  done
  cat "$work/dpkg.err" >&2
  return 1
}

work="$(mktemp -d)"
pids=()
shell_pid=""
stop_shell() {
  if [ -n "$shell_pid" ]; then
    kill -TERM -- "-$shell_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$shell_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$shell_pid" 2>/dev/null || true
    wait "$shell_pid" 2>/dev/null || true
    shell_pid=""
  fi
}
cleanup() {
  stop_shell
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if dpkg-query -W -f='${Status}' halvex 2>/dev/null | grep -q 'installed'; then
    dpkg_retry dpkg --purge halvex >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

dpkg_retry dpkg -i "$deb" >/dev/null
test -x /usr/bin/halvex
# The web extension that carries channel messages, where the shell looks.
test -f /usr/lib/halvex/webext/libhalvex-webext.so
test -f "/usr/share/applications/$identifier.desktop"
test -f "/usr/share/icons/hicolor/128x128/apps/$identifier.png"
echo "check-deb: installed $(dpkg-query -W -f='${Package} ${Version}' halvex)"

for d in home config data state cache runtime; do mkdir -p "$work/$d"; done
chmod 700 "$work/runtime"
r_fd="$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$r_fd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
# The number comes once the server listens; a busy machine may take a while.
for _ in $(seq 1 300); do [ -s "$r_fd" ] && break; sleep 0.1; done
display=":$(tr -d '\n' <"$r_fd")"
display_ready=""
for _ in $(seq 1 100); do
  if [ "$display" != ":" ] && DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1; then
    display_ready=yes
    break
  fi
  sleep 0.1
done
if [ -z "$display_ready" ]; then
  echo "check-deb: Xvfb gave no usable display (\"$display\"); its output:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

bus_out="$(env -i PATH=/usr/bin:/bin HOME="$work/home" \
  dbus-daemon --session --fork --print-address=1 --print-pid=1)"
bus="$(sed -n 1p <<<"$bus_out")"
pids+=("$(sed -n 2p <<<"$bus_out")")

# shellcheck source=tools/webkit-sandbox-check.sh
. "$repo/tools/webkit-sandbox-check.sh"
# Its own process group, so its web processes end with it.
setsid env -i PATH=/usr/bin:/bin DISPLAY="$display" HOME="$work/home" LANG=C.UTF-8 \
  DBUS_SESSION_BUS_ADDRESS="$bus" \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  ${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:+WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1} \
  /usr/bin/halvex >"$work/halvex.log" 2>&1 &
shell_pid=$!

log="$work/state/$identifier/screen-capture.log"
window=""
for _ in $(seq 1 600); do
  window="$(DISPLAY="$display" xdotool search --onlyvisible --classname "$identifier" 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && [ -s "$log" ] && break
  sleep 0.1
done
if [ -z "$window" ] || [ ! -s "$log" ]; then
  echo "check-deb: the installed halvex did not come up; its output:" >&2
  cat "$work/halvex.log" >&2
  exit 1
fi
first="$(head -n1 "$log")"
case "$first" in
  *"--- запуск приложения ---") ;;
  *) echo "check-deb: unexpected first log line: $first" >&2; exit 1 ;;
esac
echo "check-deb: window $window mapped, $(wc -l <"$log") log lines, first: $first"

stop_shell
dpkg_retry dpkg --purge halvex >/dev/null
if [ -e /usr/bin/halvex ]; then echo "check-deb: /usr/bin/halvex is still there after the purge" >&2; exit 1; fi
echo "check-deb: purged"
