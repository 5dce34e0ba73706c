#!/bin/sh
# Like on-own-display.sh, with a system tray on the display: trayer owns the
# tray selection before the program starts, so Wine docks notification-area
# icons into it (XEmbed) instead of its own stand-in window.
timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  trayer --edge top --align right --widthtype request --height 32 --SetDockType false >/dev/null 2>&1 &
  tray=$!
  tries=0
  until xdotool search --name "^panel\$" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ]; then echo "trayer did not start" >&2; kill $tray; exit 1; fi
    sleep 0.1
  done
  wine "$@"
  status=$?
  kill $tray 2>/dev/null
  exit $status
' tray-run "$@"
