"""A private desktop for the start-up and memory benchmarks: Xvfb, a session
bus, a window manager and a notification area, and fresh home and XDG
folders, so both programs meet the same desktop and neither the user's
session nor another run's state."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path


def boot_ms() -> float:
    return time.clock_gettime(time.CLOCK_BOOTTIME) * 1e3


class Desktop:
    def __init__(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="hx-bench-"))
        self.procs: list[subprocess.Popen] = []
        runtime = self.root / "runtime"
        for sub in ("home", "config", "data", "state", "cache", "runtime", "out"):
            (self.root / sub).mkdir()
        os.chmod(runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "WEBVIEW2_", "GTK_", "GDK_", "HX_"))}
        self.env.update({
            "HOME": str(self.root / "home"), "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_DATA_HOME": str(self.root / "data"), "XDG_STATE_HOME": str(self.root / "state"),
            "XDG_CACHE_HOME": str(self.root / "cache"), "XDG_RUNTIME_DIR": str(runtime),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share", "XDG_SESSION_TYPE": "x11",
            "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
        })
        self._start_x()
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True, timeout=20).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.dbus_pid = int(out[1])
        for argv in (["openbox", "--sm-disable"],
                     ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request"]):
            if shutil.which(argv[0]):
                self.procs.append(subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL, start_new_session=True))
        time.sleep(1.0)

    def _start_x(self) -> None:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(xvfb)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def spawn(self, argv: list[str], trace: Path, stdout=subprocess.DEVNULL) -> tuple[subprocess.Popen, float]:
        """Starts `argv` in a process group of its own with the start-up trace
        on; answers the process and the CLOCK_BOOTTIME ms just before it."""
        env = dict(self.env, HX_STARTUP_TRACE=str(trace))
        started = boot_ms()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        return proc, started

    @staticmethod
    def stop(proc: subprocess.Popen) -> None:
        """Ends the program and the web and network processes it started."""
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        # The helpers leave with their parent's connection; give them a moment.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                os.killpg(proc.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def close(self) -> None:
        for proc in reversed(self.procs):
            self.stop(proc)
        try:
            os.kill(self.dbus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        shutil.rmtree(self.root, ignore_errors=True)


def read_trace(path: Path) -> dict[str, float]:
    """Milestone name -> CLOCK_BOOTTIME ms."""
    marks: dict[str, float] = {}
    if not path.exists():
        return marks
    for line in path.read_text().splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            marks.setdefault(parts[2], float(parts[0]))
    return marks
