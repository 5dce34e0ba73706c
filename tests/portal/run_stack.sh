#!/usr/bin/env bash
# Runs a command inside a ScreenCast stack of its own: a private session bus
# and runtime folder, PipeWire and WirePlumber, our ScreenCast test backend
# and the real portal frontend reading only our backend's .portal file.
#
#   run_stack.sh PRODUCER COMMAND [ARGS...]
#
# The command sees HX_SCREENCAST_* and the stack's DBUS_SESSION_BUS_ADDRESS
# and XDG_RUNTIME_DIR.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
backends="$here/../wayland/backends"
producer="$1"
shift

if [ -z "${HX_STACK_INSIDE:-}" ]; then
  exec env HX_STACK_INSIDE=1 dbus-run-session -- "$0" "$producer" "$@"
fi

work="$(mktemp -d /tmp/hx-screencast-XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/portals"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CURRENT_DESKTOP=hxtest XDG_DESKTOP_PORTAL_DIR="$work/portals"
export HX_SCREENCAST_PRODUCER="$producer" HX_SCREENCAST_LOG="$work/backend.log"
export HX_SCREENCAST_READY="$work/backend.ready"
cp "$backends"/screencast.portal "$work/portals/"
unset WAYLAND_DISPLAY PULSE_SERVER

wait_for() {  # wait_for WHAT COMMAND...: polls, bounded, for a loaded machine
  local what="$1"
  shift
  for _ in $(seq 1 600); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "run_stack: $what did not come up" >&2
  cat "$work"/*.log >&2 || true
  return 1
}

pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
# Started here rather than by the bus, so its data stays in the stack's
# folder and not in the user's.
/usr/libexec/xdg-permission-store --replace >"$work/permission-store.log" 2>&1 &
pids+=($!)
wait_for "the permission store" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetNameOwner org.freedesktop.impl.portal.PermissionStore
"$backends"/screencast_backend.py >>"$work/backend.log" 2>&1 &
pids+=($!)
wait_for "the ScreenCast test backend" test -e "$HX_SCREENCAST_READY"
/usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for "the portal frontend" gdbus call --session --dest org.freedesktop.portal.Desktop \
  --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
  org.freedesktop.portal.ScreenCast AvailableSourceTypes

status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- backend" >&2; cat "$work/backend.log" >&2 || true
  echo "--- portal" >&2; tail -30 "$work/portal.log" >&2 || true
fi
exit "$status"
