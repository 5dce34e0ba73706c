#!/usr/bin/env bash
# A private Wayland desktop for the tests: headless sway, PipeWire with
# WirePlumber, and the real xdg-desktop-portal frontend with the test
# desktop's portal backends, all on a runtime folder and a session bus of
# their own.
#
# Usage:
#   tests/wayland/session.sh start DIR     start it; DIR/env then holds the
#                                          session's variables (sourceable
#                                          "export NAME=value" lines)
#   tests/wayland/session.sh stop DIR      end everything started in DIR
#   tests/wayland/session.sh run DIR -- COMMAND [ARG...]
#                                          start, run COMMAND inside, stop;
#                                          exits with COMMAND's status
#
# Backends (a shared hook; add yours there, nothing here needs to change):
#   - every tests/wayland/backends/*.portal file is copied into the folder
#     the frontend reads (XDG_DESKTOP_PORTAL_DIR; portal 1.16 reads backends
#     from there only). Its UseIn= must name the test desktop, "hxtest" (the
#     session's XDG_CURRENT_DESKTOP).
#   - every executable tests/wayland/backends/*-start is run, in name order,
#     before the frontend, with the session's environment and with DIR as
#     its one argument. It must start its backend in the background and
#     return once the backend owns its bus name (the frontend asks the
#     backends it finds when it starts). A backend that should live only as
#     long as the session writes its pid, one per line, to
#     DIR/backend-pids, so that `stop` ends it.
# HX_WAYLAND_BACKENDS names another folder of .portal and -start files in
# place of tests/wayland/backends (a test desktop with other backends).
#
# sway refuses to run as root: started by root, the compositor and the bus
# run as nobody (setpriv); the rest runs as the caller, and the bus lets
# every user in.
# The compositor exports WAYLAND_DISPLAY, SWAYSOCK and XDG_CURRENT_DESKTOP
# into the bus's activation environment, so services the bus starts (a
# notification daemon) find the display.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
backends="${HX_WAYLAND_BACKENDS:-$here/backends}"
desktop=hxtest

die() {
  echo "wayland session: $*" >&2
  # A start that fails leaves nothing running.
  if [[ "${starting:-0}" == 1 ]]; then stop; fi
  exit 1
}

# Polls `$@` until it succeeds, for at most $timeout_s seconds.
wait_for() {
  local what="$1" timeout_s="$2"
  shift 2
  local deadline=$((SECONDS + timeout_s))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then die "timed out after ${timeout_s} s waiting for $what (logs in $dir)"; fi
    sleep 0.02
  done
}

# Runs a program in the background in a process group of its own, its
# output in DIR/NAME.log, its pid in DIR/pids.
spawn() {
  local name="$1"
  shift
  setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo "$!" >>"$dir/pids"
}

name_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

activation_has_display() { grep -q '^WAYLAND_DISPLAY=' "$dir/activation-env"; }

write_bus_config() {
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <!-- The compositor runs as another user than the rest. -->
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

write_sway_config() {
  cat >"$dir/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border none
# The status bar is the StatusNotifierItem host (its watcher too).
bar {
  position bottom
  tray_output *
}
exec sh -c 'dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP && \
  env > "$runtime/activation-env.tmp" && mv "$runtime/activation-env.tmp" "$runtime/activation-env"'
EOF
}

start() {
  local started_ns
  started_ns=$(date +%s%N)
  [[ -e "$dir/pids" ]] && die "$dir holds a session already (stop it first)"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  runtime="$dir/runtime"
  mkdir -p "$runtime" "$dir/home" "$dir/portals"
  : >"$dir/pids"
  starting=1
  chmod 755 "$dir"

  # Who runs the compositor.
  local as_user=()
  if (($(id -u) == 0)); then
    chown nobody:nogroup "$runtime" "$dir/home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  chmod 700 "$runtime"

  export XDG_RUNTIME_DIR="$runtime" XDG_CURRENT_DESKTOP="$desktop" XDG_SESSION_TYPE=wayland
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

  # The bus takes activation-environment updates from its own user only,
  # so it runs as the compositor's user.
  write_bus_config
  spawn dbus "${as_user[@]}" dbus-daemon --nofork --config-file="$dir/bus.conf"
  wait_for "the session bus" 10 dbus-send --session --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId

  write_sway_config
  spawn sway env HOME="$dir/home" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway -c "$dir/sway.conf"
  wait_for "the compositor's environment" 20 test -s "$runtime/activation-env"
  cp "$runtime/activation-env" "$dir/activation-env"
  WAYLAND_DISPLAY="$(sed -n 's/^WAYLAND_DISPLAY=//p' "$dir/activation-env")"
  SWAYSOCK="$(sed -n 's/^SWAYSOCK=//p' "$dir/activation-env")"
  export WAYLAND_DISPLAY SWAYSOCK
  [[ -S "$runtime/$WAYLAND_DISPLAY" ]] || die "the compositor has no socket $runtime/$WAYLAND_DISPLAY"
  activation_has_display || die "the bus's activation environment lacks WAYLAND_DISPLAY"

  spawn pipewire pipewire
  wait_for "PipeWire" 10 test -S "$runtime/pipewire-0"
  spawn wireplumber wireplumber
  wait_for "WirePlumber" 10 sh -c 'pw-cli ls Client 2>/dev/null | grep -qi wireplumber'

  local f
  for f in "$backends"/*.portal; do
    [[ -e "$f" ]] && cp "$f" "$dir/portals/"
  done
  for f in "$backends"/*-start; do
    if [[ -x "$f" ]]; then "$f" "$dir" >>"$dir/backends.log" 2>&1 || die "$(basename "$f") failed (see $dir/backends.log)"; fi
  done

  spawn portal env XDG_DESKTOP_PORTAL_DIR="$dir/portals" /usr/libexec/xdg-desktop-portal --replace
  wait_for "the portal frontend" 10 name_on_bus org.freedesktop.portal.Desktop

  cat >"$dir/env" <<EOF
export XDG_RUNTIME_DIR='$runtime'
export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export WAYLAND_DISPLAY='$WAYLAND_DISPLAY'
export SWAYSOCK='$SWAYSOCK'
export XDG_CURRENT_DESKTOP='$desktop'
export XDG_SESSION_TYPE=wayland
export XDG_DESKTOP_PORTAL_DIR='$dir/portals'
EOF
  starting=0
  local ms=$((($(date +%s%N) - started_ns) / 1000000))
  echo "wayland session: up in ${ms} ms ($dir)"
}

stop() {
  [[ -d "$dir" ]] || return 0
  local pid pids=()
  if [[ -f "$dir/backend-pids" ]]; then mapfile -t -O "${#pids[@]}" pids <"$dir/backend-pids"; fi
  if [[ -f "$dir/pids" ]]; then mapfile -t -O "${#pids[@]}" pids <"$dir/pids"; fi
  # Latest first: the frontend before its backends, the bus last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    [[ -n "$pid" ]] || continue
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  local deadline=$((SECONDS + 5))
  for pid in "${pids[@]}"; do
    [[ -n "$pid" ]] || continue
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -f "$dir/pids" "$dir/backend-pids"
}

cmd="${1:-}"
dir="${2:-}"
[[ -n "$cmd" && -n "$dir" ]] || die "usage: $0 start|stop DIR, or $0 run DIR -- COMMAND..."
case "$cmd" in
  start) start ;;
  stop) stop ;;
  run)
    shift 2
    [[ "${1:-}" == "--" ]] && shift
    (($#)) || die "run needs a command"
    trap stop EXIT
    start
    # shellcheck disable=SC1091
    . "$dir/env"
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *) die "unknown command $cmd" ;;
esac
