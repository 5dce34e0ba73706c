#!/usr/bin/python3
"""The test desktop's ScreenCast portal backend
(org.freedesktop.impl.portal.ScreenCast), behind the real portal frontend.

It "picks" the test screen without asking anybody and serves it as a real
PipeWire stream (hx_screencast_producer: one solid colour in shared memory).
The stream's colour and size, and the answer of the next Start, are set by
the tests through a control interface on the same bus
(org.hx.test.ScreenCast at /org/hx/test/screencast):

  Control("color RRGGBB")   next frames in that colour
  Control("size W H")       the stream offers a new size
  Control("crop X Y W H")   only that rectangle of the buffers is the picture
  Control("crop off")       the whole buffer is again
  Control("answer N")       the next Start answers N (1: the user cancelled)
  Control("answer hold")    the next Start waits, as a picker left open does
  Control("release")        held Starts answer "cancelled"
  Control("end-sessions")   the desktop ends every share (its own "stop")
  Control("end-stream")     the screen's stream goes away (the producer quits)
  Control("stats")          JSON: picker shows, restores, open sessions, ...

A Start whose SelectSources carried restore data from the frontend (the
client sent a restore token) counts as a restore and shows no "picker";
every other Start counts as a picker shown. Environment: HX_SCREENCAST_PRODUCER
(the producer's path), HX_SCREENCAST_SIZE ("1280x720"), HX_SCREENCAST_COLOR
("2060A0"), HX_SCREENCAST_FPS ("30"), HX_SCREENCAST_TYPES (source types
offered, default 3), HX_SCREENCAST_LOG (a file for its log)."""
import json
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

from portal_backend import PORTAL_PATH as PATH, SESSION_IFACE, export_session, request_method

BUS_NAME = "org.freedesktop.impl.portal.desktop.hxtest"

IFACES = f"""
<node>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
{request_method("CreateSession", ("s", "app_id"), ("a{sv}", "options"))}
{request_method("SelectSources", ("s", "app_id"), ("a{sv}", "options"))}
{request_method("Start", ("s", "app_id"), ("s", "parent_window"), ("a{sv}", "options"))}
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.hx.test.ScreenCast">
    <method name="Control">
      <arg type="s" name="command" direction="in"/>
      <arg type="s" name="reply" direction="out"/>
    </method>
  </interface>
</node>
"""

LOG = open(os.environ["HX_SCREENCAST_LOG"], "a", buffering=1) if os.environ.get("HX_SCREENCAST_LOG") else sys.stderr


def log(text):
    print(f"screencast-backend: {text}", file=LOG, flush=True)


class Producer:
    """One test screen for the backend's life, started at the first Start."""

    def __init__(self):
        self.proc = None
        self.node = None
        w, h = os.environ.get("HX_SCREENCAST_SIZE", "1280x720").split("x")
        self.size = (int(w), int(h))
        self.color = os.environ.get("HX_SCREENCAST_COLOR", "2060A0")
        self.fps = os.environ.get("HX_SCREENCAST_FPS", "30")

    def ensure(self):
        if self.proc is not None and self.proc.poll() is None:
            return self.node
        self.proc = subprocess.Popen(
            [os.environ["HX_SCREENCAST_PRODUCER"], str(self.size[0]), str(self.size[1]), self.color, self.fps],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "node":
            raise RuntimeError(f"the producer did not name its node: {line}")
        self.node = int(line[1])
        log(f"producer node {self.node} {self.size[0]}x{self.size[1]} #{self.color}")
        return self.node

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.command("quit")
            self.proc.wait(10)
        self.proc = None

    def command(self, text):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()


class Backend:
    def __init__(self, connection):
        self.connection = connection
        self.producer = Producer()
        self.types = int(os.environ.get("HX_SCREENCAST_TYPES", "3"))
        self.next_answer = 0
        self.held = []
        self.sessions = {}  # path -> {"registration": id, "restore": data or None, "types": u}
        self.stats = {"created": 0, "picker_shown": 0, "restored": 0, "started": 0, "closed": 0,
                      "cancelled": 0, "last_types": 0, "last_cursor_mode": None, "last_persist_mode": None, "held": 0}
        info = Gio.DBusNodeInfo.new_for_xml(IFACES)
        for iface in info.interfaces:
            connection.register_object(PATH if iface.name.startswith("org.freedesktop") else "/org/hx/test/screencast",
                                       iface, self.on_call, self.on_property, None)

    def on_property(self, connection, sender, path, iface, name):
        return {"AvailableSourceTypes": GLib.Variant("u", self.types),
                "AvailableCursorModes": GLib.Variant("u", 1 | 2),
                "version": GLib.Variant("u", 4)}[name]

    def on_call(self, connection, sender, path, iface, method, params, invocation):
        try:
            if iface == "org.hx.test.ScreenCast":
                invocation.return_value(GLib.Variant("(s)", (self.control(params.unpack()[0]),)))
                return
            if method == "Start" and self.next_answer == "hold":
                self.next_answer = 0
                self.held.append(invocation)
                self.stats["held"] += 1
                log("Start held")
                return
            answer, results = getattr(self, method)(*params.unpack())
            invocation.return_value(GLib.Variant("(ua{sv})", (answer, results)))
        except Exception as error:  # the frontend gets a D-Bus error, the log the cause
            log(f"{method} failed: {error!r}")
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", str(error))

    def control(self, command):
        words = command.split()
        if words[0] == "color":
            self.producer.color = words[1]
            self.producer.command(command)
        elif words[0] == "size":
            self.producer.size = (int(words[1]), int(words[2]))
            self.producer.command(command)
        elif words[0] == "crop":
            self.producer.command(command)
        elif words[0] == "answer":
            self.next_answer = words[1] if words[1] == "hold" else int(words[1])
        elif words[0] == "release":
            for invocation in self.held:
                invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
            self.held = []
        elif words[0] == "end-sessions":
            for path in list(self.sessions):
                self.connection.emit_signal(None, path, SESSION_IFACE, "Closed", None)
                self.close_session(path)
        elif words[0] == "end-stream":
            self.producer.stop()
        elif words[0] == "stats":
            return json.dumps(dict(self.stats, open_sessions=len(self.sessions)))
        else:
            raise ValueError(f"unknown command {command!r}")
        return "ok"

    def CreateSession(self, handle, session_handle, app_id, options):
        registration = export_session(self.connection, session_handle, self.close_session)
        self.sessions[session_handle] = {"registration": registration, "restore": None, "types": 1}
        self.stats["created"] += 1
        log(f"CreateSession {session_handle} app_id={app_id!r}")
        return 0, {"session_id": GLib.Variant("s", session_handle.rsplit("/", 1)[-1])}

    def close_session(self, path):
        session = self.sessions.pop(path, None)
        if session is not None:
            self.connection.unregister_object(session["registration"])
            self.stats["closed"] += 1
            log(f"Close {path}")

    def SelectSources(self, handle, session_handle, app_id, options):
        session = self.sessions[session_handle]
        session["types"] = options.get("types", 1)
        session["restore"] = options.get("restore_data")
        self.stats["last_types"] = session["types"]
        self.stats["last_cursor_mode"] = options.get("cursor_mode")
        self.stats["last_persist_mode"] = options.get("persist_mode")
        log(f"SelectSources {session_handle} {dict(options)}")
        return 0, {}

    def Start(self, handle, session_handle, app_id, parent_window, options):
        session = self.sessions[session_handle]
        answer, self.next_answer = self.next_answer, 0
        if answer != 0:
            if answer == 1:
                self.stats["cancelled"] += 1
            log(f"Start {session_handle} answers {answer}")
            return answer, {}
        restore = session["restore"]
        if restore is not None and restore[0] == "hx-test":
            self.stats["restored"] += 1
        else:
            self.stats["picker_shown"] += 1
        self.stats["started"] += 1
        node = self.producer.ensure()
        kind = 2 if session["types"] & 2 and not session["types"] & 1 else 1
        w, h = self.producer.size
        stream = (node, {"size": GLib.Variant("(ii)", (w, h)), "position": GLib.Variant("(ii)", (0, 0)),
                         "source_type": GLib.Variant("u", kind)})
        results = {"streams": GLib.Variant("a(ua{sv})", [stream]),
                   "persist_mode": GLib.Variant("u", 2),
                   "restore_data": GLib.Variant("(suv)", ("hx-test", 1, GLib.Variant("u", kind)))}
        log(f"Start {session_handle} node {node} restored={restore is not None}")
        return 0, results


def main():
    loop = GLib.MainLoop()
    state = {}

    def on_bus(connection, name):
        state["backend"] = Backend(connection)

    def on_name(connection, name):
        log(f"owns {name}")
        ready = os.environ.get("HX_SCREENCAST_READY")
        if ready:
            open(ready, "w").close()

    def on_lost(connection, name):
        log(f"lost {name}")
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    loop.run()
    producer = state.get("backend") and state["backend"].producer
    if producer and producer.proc:
        producer.command("quit")


if __name__ == "__main__":
    main()
