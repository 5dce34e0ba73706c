#!/usr/bin/python3
"""A small org.freedesktop.Notifications server for the e2e tests: it
advertises the capabilities it is given and records every Notify call as a
JSON line, or, with --hang, takes the bus name and never answers a call.

Runs with the system's Python 3 (python3-gi). It prints "ready" once it owns
the name on the session bus of DBUS_SESSION_BUS_ADDRESS.

    notification_server.py --caps actions,body,body-markup --record FILE
    notification_server.py --hang
"""

import argparse
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--caps", default="body")
    parser.add_argument("--record")
    parser.add_argument("--hang", action="store_true")
    args = parser.parse_args()
    caps = [c for c in args.caps.split(",") if c]
    held = []  # the calls a hung server keeps unanswered
    next_id = [0]
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, params, invocation):
        if args.hang:
            held.append(invocation)
            return
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("hx-test", "hx", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, expire = params.unpack()
            next_id[0] += 1
            record = {"id": next_id[0], "app_name": app, "app_icon": icon, "summary": summary, "body": body,
                      "actions": actions, "hints": sorted(hints), "expire_timeout": expire}
            if args.record:
                with open(args.record, "a", encoding="utf-8") as f:
                    f.write(json.dumps(record, ensure_ascii=False) + "\n")
            invocation.return_value(GLib.Variant("(u)", (next_id[0],)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            connection.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object(PATH, info, on_call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("lost the name", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
