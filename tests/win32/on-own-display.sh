#!/bin/sh
# Runs a Windows program under Wine on an Xvfb of its own.
#
# Wine's desktop process takes the display of the process that started it
# and keeps it while any process of the prefix runs. A desktop started by a
# display-less program (the unit tests just before) has no graphics driver,
# and on it every top-level window fails to be created. So wait for that
# server to end (kill it if it hangs), and let this program start a desktop
# on its own display.
timeout 60 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null
exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
