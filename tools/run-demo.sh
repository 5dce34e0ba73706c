#!/usr/bin/env bash
# Builds the shell with the demo preset, serves the demo web client over
# loopback HTTPS and starts the shell on it.
#
# With a display ($DISPLAY set) the shell runs until you quit it from its
# tray menu. Without one it runs headless: a private X server and session
# bus, isolated HOME and XDG folders under build/demo/home (the runtime
# folder, which holds sockets, in a short private folder under /tmp that is
# removed at the end), waits until the demo page has answered its first
# command, saves build/demo/screenshot.png and ends everything it started,
# exiting 0.
#
# Environment: HX_SKIP_DEPS=1 skips the package check; HX_DEMO_PORT (8443)
# is the service port compiled into the build; HX_DEMO_TIMEOUT (120)
# seconds to wait for the page in the headless run.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/demo"
port="${HX_DEMO_PORT:-8443}"
timeout_s="${HX_DEMO_TIMEOUT:-120}"
report="$build/report.json"

# ---------------------------------------------------------------- headless
# Runs inside dbus-run-session on the private X server (see the end).
if [[ "${1:-}" == "--headless-session" ]]; then
  pids=()
  cleanup_session() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap cleanup_session EXIT
  logs="$build/logs"
  openbox --sm-disable >"$logs/openbox.log" 2>&1 & pids+=($!)
  trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    --transparent false >"$logs/trayer.log" 2>&1 & pids+=($!)
  sleep 1
  "$build/halvex" >"$logs/halvex.log" 2>&1 & shell_pid=$!
  pids=("$shell_pid" "${pids[@]}")

  waited=0
  until [[ -s "$report" ]]; do
    if ! kill -0 "$shell_pid" 2>/dev/null; then
      echo "run-demo: the shell exited early; see $logs/halvex.log" >&2
      exit 1
    fi
    if ((waited >= timeout_s * 2)); then
      echo "run-demo: the demo page did not answer within ${timeout_s}s; see $logs/halvex.log" >&2
      exit 1
    fi
    sleep 0.5
    waited=$((waited + 1))
  done
  # The page answers before the web view has painted it: take screenshots
  # until the window shows more than one flat colour (or give up after 30 s
  # and keep the last one).
  for _ in $(seq 30); do
    sleep 1
    import -window root "$build/screenshot.png"
    spread="$(convert "$build/screenshot.png" -crop 1000x600+200+150 -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)"
    if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
      sleep 1  # the answers still arriving
      import -window root "$build/screenshot.png"
      break
    fi
  done
  echo "run-demo: the page answered: $(cat "$report")"
  echo "run-demo: screenshot saved to $build/screenshot.png"
  exit 0
fi

# ------------------------------------------------------------------ build
if [[ "${HX_SKIP_DEPS:-0}" != 1 ]]; then
  "$repo/tools/install-deps.sh"
fi
"$repo/tools/gen-cert.sh" "$build"
cmake -S "$repo" -B "$build" -G Ninja \
  -DHX_PRESET=demo \
  -DHX_SERVICE_HOST="localhost:$port" \
  -DHX_SECOND_SERVICE_HOST="127.0.0.1:$port" \
  -DHX_TRUSTED_CERT="$build/cert.pem" \
  -DHX_BUILD_TESTS=OFF -DHX_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j2 halvex
if [[ ! -x "$build/halvex" ]]; then
  found="$(find "$build" -name halvex -type f -perm -u+x | head -n1)"
  [[ -n "$found" ]] && ln -sf "$found" "$build/halvex"
fi

# shellcheck source=tools/webkit-sandbox-check.sh
. "$repo/tools/webkit-sandbox-check.sh"

# ----------------------------------------------------------------- server
mkdir -p "$build/logs"
if python3 -c "import socket,sys; s=socket.socket(); sys.exit(s.connect_ex(('127.0.0.1', $port)) != 0)"; then
  echo "run-demo: port $port is taken on 127.0.0.1; stop what uses it or pick another with HX_DEMO_PORT" >&2
  exit 1
fi
rm -f "$report"
# The update flow's server side: a small demo package one version up, signed
# with the development key, served under /updates/ and /packages/.
demo_next="0.3.9"
rm -rf "$build/updates" "$build/demo-deb"
mkdir -p "$build/demo-deb/DEBIAN" "$build/demo-deb/usr/share/doc/halvex-demo-update"
printf 'Package: halvex-demo-update\nVersion: %s\nArchitecture: amd64\nMaintainer: demo <demo@localhost>\nDescription: demo update package\n' \
  "$demo_next" >"$build/demo-deb/DEBIAN/control"
head -c 4000000 /dev/urandom >"$build/demo-deb/usr/share/doc/halvex-demo-update/padding"
dpkg-deb --build -Znone --root-owner-group "$build/demo-deb" "$build/halvex_${demo_next}_amd64.deb" >/dev/null
python3 "$repo/tools/update_server.py" publish --folder "$build/updates" \
  --package "$build/halvex_${demo_next}_amd64.deb" --version "$demo_next" --base-url "https://localhost:$port" \
  --notes "Демонстрационное обновление: пакет-пустышка для проверки загрузки и установки." \
  --date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >/dev/null
python3 "$repo/tools/demo_server.py" --cert "$build/cert.pem" --key "$build/key.pem" \
  --port "$port" --report-file "$report" --updates "$build/updates" >"$build/logs/server.log" 2>&1 &
server_pid=$!
xvfb_pid=""
runtime=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n "$runtime" ]] && rm -rf "$runtime"
  return 0
}
trap cleanup EXIT
for _ in $(seq 50); do
  grep -q listening "$build/logs/server.log" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$build/logs/server.log" >&2; exit 1; }
  sleep 0.1
done
echo "run-demo: serving https://localhost:$port/app/"

# ------------------------------------------------------------------- run
if [[ -n "${DISPLAY:-}" ]]; then
  echo "run-demo: starting the shell; quit it from its tray menu (Выход)"
  "$build/halvex"
  exit $?
fi

# No display: a private X server, bus and home.
home="$build/home"
rm -rf "$home"
mkdir -p "$home/home" "$home/config" "$home/data" "$home/state" "$home/cache"
# The runtime folder holds the single-instance socket and the web sandbox's
# D-Bus proxy sockets, whose paths must stay within the 107 bytes of a
# socket address: under a checkout in a deep folder they would not, and
# the web process could not start. mktemp makes it private (0700).
runtime="$(mktemp -d /tmp/hx-demo-XXXXXX)"
export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$runtime" \
  GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

displayfile="$build/logs/display"
rm -f "$displayfile"
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$displayfile" \
  >"$build/logs/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$displayfile" ]] && break
  sleep 0.1
done
[[ -s "$displayfile" ]] || { echo "run-demo: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$displayfile")"
echo "run-demo: no display; running headless on $DISPLAY"

dbus-run-session -- "$0" --headless-session
