"""The end-to-end harness on a Wayland desktop: the shell as a native
Wayland client of headless sway, with the session bus, PipeWire and the real
desktop portal of tests/wayland/session.sh (and its test backends), and the
same loopback servers and agent page as the X11 suite.

An Xvfb stands in for XWayland where a test needs an X server beside the
compositor (DISPLAY set as a desktop with XWayland sets it); the compositor
itself runs without XWayland.
"""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import hxe2e  # noqa: E402
from hxe2e import IDENTIFIER, REPO, Session  # noqa: E402

SESSION_SH = REPO / "tests" / "wayland" / "session.sh"
BACKEND = "org.freedesktop.impl.portal.desktop.hxtest.Shortcuts"


class WaylandSession(Session):
    def _base_env(self) -> dict[str, str]:
        env = super()._base_env()
        env.pop("GDK_BACKEND", None)
        env["XDG_SESSION_TYPE"] = "wayland"
        return env

    def _start_x(self) -> None:
        """No X server: the compositor is the display."""

    def _start_dbus(self) -> None:
        self.wayland_dir = self.root / "wayland"
        started = time.monotonic()
        subprocess.run([str(SESSION_SH), "start", str(self.wayland_dir)], check=True, timeout=120,
                       stdout=subprocess.DEVNULL)
        self.session_start_s = time.monotonic() - started
        for line in (self.wayland_dir / "env").read_text().splitlines():
            m = re.match(r"export (\w+)='?(.*?)'?$", line)
            if m:
                self.env[m.group(1)] = m.group(2)

    def _start_desktop(self) -> None:
        """The compositor's bar is the notification area (a StatusNotifierItem
        host); nothing else is needed."""

    def close(self) -> None:
        super().close()
        if getattr(self, "wayland_dir", None):
            subprocess.run([str(SESSION_SH), "stop", str(self.wayland_dir)], timeout=60)
        stand_in = getattr(self, "x_stand_in", None)
        if stand_in is not None and stand_in.poll() is None:
            stand_in.terminate()
            stand_in.wait(10)

    # ------------------------------------------------------------ desktop
    def sway_views(self) -> list[dict]:
        out = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], env=self.env, capture_output=True, text=True,
                             check=True, timeout=20).stdout
        views = []

        def walk(node):
            if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
                views.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(out))
        return views

    def shell_view(self) -> dict | None:
        assert self.shell is not None
        return next((v for v in self.sway_views() if v.get("pid") == self.shell.pid), None)

    def bus_call(self, dest: str, path: str, method: str, *args: str) -> str:
        """`gdbus call` on the session's bus; the printed answer."""
        r = subprocess.run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                            "--method", method, *args], env=self.env, capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            raise AssertionError(f"{method} failed: {r.stderr.strip()}")
        return r.stdout.strip()

    def backend(self, method: str, *args: str) -> str:
        return self.bus_call(BACKEND, "/org/hxtest/control", f"org.hxtest.ShortcutsControl.{method}", *args)

    def backend_record(self) -> dict:
        text = self.backend("Record")
        # gdbus prints ('<json>',)
        return json.loads(eval(text)[0])  # noqa: S307 - gdbus's own tuple syntax

    def live_bindings(self) -> dict[str, str]:
        """Shortcut id -> session of every live session of the shell."""
        out = {}
        for session, entry in self.backend_record()["sessions"].items():
            if entry["closed"]:
                continue
            for s in entry["shortcuts"]:
                out[s["id"]] = session
        return out

    def replace_portal(self, portals: Path) -> None:
        """Another desktop portal frontend in the running one's place,
        reading the backends' .portal files from `portals`."""
        before = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetNameOwner", "org.freedesktop.portal.Desktop")
        env = dict(self.env, XDG_DESKTOP_PORTAL_DIR=str(portals))
        out = open(self.root / "out" / f"portal-{portals.name}.log", "ab")
        self.procs[f"portal-{portals.name}"] = subprocess.Popen(
            ["/usr/libexec/xdg-desktop-portal", "--replace"], env=env, stdin=subprocess.DEVNULL, stdout=out,
            stderr=subprocess.STDOUT, start_new_session=True)

        def owner_changed():
            try:
                now = self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.GetNameOwner", "org.freedesktop.portal.Desktop")
            except AssertionError:
                return False
            return now != before
        self._wait(owner_changed, 15, "the new portal frontend on the bus")

    # -------------------------------------------------------- X stand-in
    def start_x_stand_in(self) -> str:
        """An X server beside the compositor, as XWayland is on a desktop
        that runs it; DISPLAY names it for shells started from now on."""
        if getattr(self, "x_stand_in", None) is None:
            r, w = os.pipe()
            self.x_stand_in = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp"], pass_fds=(w,),
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(w)
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
            os.close(r)
            self.x_display = f":{number.decode().strip()}"
        self.env["DISPLAY"] = self.x_display
        return self.x_display

    def stop_using_x(self) -> None:
        self.env.pop("DISPLAY", None)

    def x_clients_of_shell(self) -> list[str]:
        """The connections to the stand-in X server that belong to the shell
        or to its web processes (ss lists each accepted connection with the
        inode of the client's end)."""
        assert self.shell is not None
        number = self.x_display.lstrip(":")
        out = subprocess.run(["ss", "-xpn"], capture_output=True, text=True, timeout=20).stdout
        peers = set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 8 and parts[4].endswith(f"/tmp/.X11-unix/X{number}"):
                peers.add(parts[7])
        pids = {self.shell.pid} | set(descendants(self.shell.pid))
        mine = []
        for pid in pids:
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                continue
            for fd in fds:
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                m = re.match(r"socket:\[(\d+)\]", target)
                if m and m.group(1) in peers:
                    mine.append(f"pid {pid} fd {fd}")
        return mine


def descendants(pid: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


_session: WaylandSession | None = None


def session() -> WaylandSession:
    global _session
    if _session is None:
        _session = WaylandSession()
        hxe2e._session = _session
    _session.start()
    return _session


class WaylandTestCase(hxe2e.ShellTestCase):
    s: WaylandSession

    @classmethod
    def setUpClass(cls) -> None:
        cls.s = session()

    def restart_shell(self) -> None:
        self.s.stop_shell()
        self.s.start_shell()


__all__ = ["WaylandSession", "WaylandTestCase", "session", "IDENTIFIER"]
