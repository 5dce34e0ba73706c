#!/usr/bin/env python3
"""The test desktop's GlobalShortcuts backend: it sits behind the real
xdg-desktop-portal frontend (org.freedesktop.impl.portal.GlobalShortcuts,
version 1), records every session and every shortcut bound, and presses and
releases shortcuts when a test asks it to.

Binding answers each shortcut with a trigger_description of "test:" and the
preferred trigger, so a test can tell the trigger the desktop assigned from
the one the client asked for.

A test drives it through org.hxtest.ShortcutsControl at /org/hxtest/control
on the same bus name:
  Activate(s id), Deactivate(s id)  signal every live session that bound id
  ActivateIn(s session, s id)       signal that one session only
  Change(s id, s trigger)           the user gave id other keys: every live
                                    session that bound it hears ShortcutsChanged
  Refuse(u response, s reason)      later BindShortcuts calls answer response
                                    (0 accepts again); the reason goes into
                                    the results as "reason"
  Record() -> s                     the record below as JSON
The record, also written to the file named by the one argument after every
change: {"sessions": {handle: {"app_id", "closed", "shortcuts": [...]}},
"binds": [{"session", "shortcuts": [{"id", "description",
"preferred_trigger"}]}]}.
"""

import json
import sys
import time

from gi.repository import Gio, GLib

from portal_backend import PORTAL_PATH as PATH, export_session, request_method

NAME = "org.freedesktop.impl.portal.desktop.hxtest.Shortcuts"
IFACE = "org.freedesktop.impl.portal.GlobalShortcuts"

XML = f"""
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
{request_method("CreateSession", ("s", "app_id"), ("a{sv}", "options"))}
{request_method("BindShortcuts", ("a(sa{sv})", "shortcuts"), ("s", "parent_window"), ("a{sv}", "options"))}
{request_method("ListShortcuts")}
""" + """    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL_XML = """
<node>
  <interface name="org.hxtest.ShortcutsControl">
    <method name="Activate"><arg type="s" name="id" direction="in"/></method>
    <method name="Deactivate"><arg type="s" name="id" direction="in"/></method>
    <method name="Change">
      <arg type="s" name="id" direction="in"/>
      <arg type="s" name="trigger_description" direction="in"/>
    </method>
    <method name="ActivateIn">
      <arg type="s" name="session" direction="in"/>
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="Refuse">
      <arg type="u" name="response" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
    </method>
    <method name="Record"><arg type="s" name="record" direction="out"/></method>
  </interface>
</node>
"""


class Backend:
    def __init__(self, bus: Gio.DBusConnection, record_file: str) -> None:
        self.bus = bus
        self.record_file = record_file
        self.sessions: dict[str, dict] = {}
        self.binds: list[dict] = []
        self.session_objects: dict[str, int] = {}
        self.refusal = (0, "")
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        bus.register_object(PATH, node.interfaces[0], self.on_portal_call, self.on_get_property, None)
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
        bus.register_object("/org/hxtest/control", control, self.on_control_call, None, None)
        self.save()

    def save(self) -> None:
        with open(self.record_file + ".tmp", "w") as f:
            json.dump(self.record(), f)
        import os
        os.replace(self.record_file + ".tmp", self.record_file)

    def record(self) -> dict:
        return {"sessions": self.sessions, "binds": self.binds}

    def on_get_property(self, _bus, _sender, _path, _iface, name):
        return GLib.Variant("u", 1) if name == "version" else None

    def on_portal_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            _handle, session, app_id, _options = args
            self.sessions[session] = {"app_id": app_id, "closed": False, "shortcuts": []}
            self.session_objects[session] = export_session(self.bus, session, self.close_session)
            self.save()
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_handle": GLib.Variant("s", session)})))
        elif method == "BindShortcuts":
            _handle, session, shortcuts, _parent, _options = args
            asked = [{"id": sid, "description": props.get("description", ""),
                      "preferred_trigger": props.get("preferred_trigger", "")} for sid, props in shortcuts]
            self.binds.append({"session": session, "shortcuts": asked})
            response, reason = self.refusal
            if response != 0 or session not in self.sessions:
                self.save()
                results = {"reason": GLib.Variant("s", reason)} if reason else {}
                invocation.return_value(GLib.Variant("(ua{sv})", (response or 2, results)))
                return
            self.sessions[session]["shortcuts"] = [
                dict(s, trigger_description="test:" + s["preferred_trigger"]) for s in asked]
            self.save()
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.shortcuts_variant(session)})))
        elif method == "ListShortcuts":
            _handle, session = args
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": self.shortcuts_variant(session)})))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def shortcuts_list(self, session: str) -> list:
        bound = self.sessions.get(session, {}).get("shortcuts", [])
        return [(s["id"], {"description": GLib.Variant("s", s["description"]),
                           "trigger_description": GLib.Variant("s", s["trigger_description"])}) for s in bound]

    def shortcuts_variant(self, session: str) -> GLib.Variant:
        return GLib.Variant("a(sa{sv})", self.shortcuts_list(session))

    def close_session(self, session: str) -> None:
        if session in self.sessions:
            self.sessions[session]["closed"] = True
        registration = self.session_objects.pop(session, None)
        if registration is not None:
            self.bus.unregister_object(registration)
        self.save()

    def on_control_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        args = params.unpack()
        if method in ("Activate", "Deactivate"):
            (shortcut_id,) = args
            stamp = int(time.monotonic() * 1000)
            hit = 0
            for session, entry in self.sessions.items():
                if entry["closed"] or not any(s["id"] == shortcut_id for s in entry["shortcuts"]):
                    continue
                hit += 1
                self.bus.emit_signal(None, PATH, IFACE, "Activated" if method == "Activate" else "Deactivated",
                                     GLib.Variant("(osta{sv})", (session, shortcut_id, stamp, {})))
            if hit == 0:
                invocation.return_dbus_error("org.hxtest.Error.NotBound", f"no live session bound {shortcut_id}")
                return
            invocation.return_value(None)
        elif method == "Change":
            shortcut_id, trigger = args
            for session, entry in self.sessions.items():
                if entry["closed"]:
                    continue
                for s in entry["shortcuts"]:
                    if s["id"] == shortcut_id:
                        s["trigger_description"] = trigger
                        self.bus.emit_signal(None, PATH, IFACE, "ShortcutsChanged",
                                             GLib.Variant("(oa(sa{sv}))", (session, self.shortcuts_list(session))))
            self.save()
            invocation.return_value(None)
        elif method == "ActivateIn":
            session, shortcut_id = args
            self.bus.emit_signal(None, PATH, IFACE, "Activated",
                                 GLib.Variant("(osta{sv})", (session, shortcut_id, int(time.monotonic() * 1000), {})))
            invocation.return_value(None)
        elif method == "Refuse":
            self.refusal = (args[0], args[1])
            invocation.return_value(None)
        elif method == "Record":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.record()),)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main() -> int:
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus, sys.argv[1])
    loop = GLib.MainLoop()

    def lost(*_):
        loop.quit()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None, lost)
    loop.run()
    del backend
    return 0


if __name__ == "__main__":
    sys.exit(main())
