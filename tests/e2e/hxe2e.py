"""End-to-end harness: a private desktop session with the real shell in it.

One `Session` per test run owns Xvfb, a session D-Bus, a window manager, an
XEmbed tray host, a notification daemon, a PulseAudio server with a null
sink and source, the loopback HTTPS servers and the `halvex` process, all
with HOME and the XDG folders isolated under the build folder. Tests reach
the page through the agent script (tests/e2e/pages/agent.js): they queue
JavaScript, the page runs it next to the bridge and posts the result back.

Configuration comes from the environment (tests/e2e/run.sh sets it):
HX_E2E_BUILD (build folder, default build/e2e), HX_E2E_HALVEX (the
executable), HX_E2E_PORT / HX_E2E_FOREIGN_PORT / HX_E2E_PLAIN_PORT (the
service port compiled into the build, and the two extra listeners).
"""

from __future__ import annotations

import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))

import demo_server  # noqa: E402
import update_server  # noqa: E402

BUILD = Path(os.environ.get("HX_E2E_BUILD", REPO / "build" / "e2e")).resolve()
PORT = int(os.environ.get("HX_E2E_PORT", "9443"))
FOREIGN_PORT = int(os.environ.get("HX_E2E_FOREIGN_PORT", str(PORT + 1)))
PLAIN_PORT = int(os.environ.get("HX_E2E_PLAIN_PORT", str(PORT + 2)))
VERSION = os.environ.get("HX_E2E_VERSION", "0.3.8")
IDENTIFIER = "chat.halvex.desktop"

SERVICE = f"https://localhost:{PORT}"
SECOND = f"https://127.0.0.1:{PORT}"
FOREIGN = f"https://localhost:{FOREIGN_PORT}"
PLAIN = f"http://localhost:{PLAIN_PORT}"
APP_URL = f"{SERVICE}/app/?shell={VERSION}"
AGENT_PATH = "/_test/pages/agent.html"
# Another site on loopback (plain HTTP, a free port): Session.outside.
OUTSIDE_HOST = "127.0.0.2"

START_TIMEOUT_S = float(os.environ.get("HX_E2E_START_TIMEOUT", "90"))
JS_TIMEOUT_S = 20.0

# One second of a 48 kHz mono WAV made in the page, looped in an <audio>
# element (no file, no network).
PAGE_TONE = """
const rate = 48000, samples = rate;
const data = new DataView(new ArrayBuffer(44 + samples * 2));
const text = (at, s) => [...s].forEach((c, i) => data.setUint8(at + i, c.charCodeAt(0)));
text(0, "RIFF"); data.setUint32(4, 36 + samples * 2, true); text(8, "WAVEfmt ");
data.setUint32(16, 16, true); data.setUint16(20, 1, true); data.setUint16(22, 1, true);
data.setUint32(24, rate, true); data.setUint32(28, rate * 2, true); data.setUint16(32, 2, true);
data.setUint16(34, 16, true); text(36, "data"); data.setUint32(40, samples * 2, true);
for (let i = 0; i < samples; i++) data.setInt16(44 + i * 2, AMPLITUDE * Math.sin(2 * Math.PI * HZ * i / rate), true);
const audio = new Audio(URL.createObjectURL(new Blob([data], { type: "audio/wav" })));
audio.loop = true;
window.hxPageTone = audio;
try { await Promise.race([audio.play(), new Promise((done) => setTimeout(done, 5000))]); } catch (e) { return String(e); }
return audio.paused ? "paused" : "playing";
"""

class JsError(AssertionError):
    """The page's job threw (or its promise rejected)."""


def find_halvex() -> Path | None:
    explicit = os.environ.get("HX_E2E_HALVEX")
    if explicit:
        return Path(explicit)
    for candidate in (BUILD / "halvex", BUILD / "src" / "halvex"):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    for candidate in sorted(BUILD.rglob("halvex")):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    return None


def find_helper(name: str) -> Path | None:
    """A helper program of tests/e2e/helpers built beside the shell
    (hx_solid_window); HX_E2E_HELPERS names another folder."""
    folder = os.environ.get("HX_E2E_HELPERS")
    candidates = [Path(folder) / name] if folder else []
    candidates.append(BUILD / "tests" / "e2e" / "helpers" / name)
    for candidate in candidates:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    return None


@dataclass
class Answer:
    """What one invoke came back with."""

    ok: bool
    value: object = None
    error: str | None = None
    error_type: str | None = None

    def __str__(self) -> str:
        return f"ok {json.dumps(self.value, ensure_ascii=False)}" if self.ok else f"rejected {self.error!r}"


class AdoptedProcess:
    """A process this harness did not start itself but inherited as the
    child subreaper (a shell restarted by the shell)."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self.returncode: int | None = None

    def poll(self) -> int | None:
        if self.returncode is None:
            try:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
            except ChildProcessError:
                self.returncode = 0
                return self.returncode
            if pid == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout: float | None = None) -> int:
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if deadline is not None and time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.05)
        return self.returncode


def become_subreaper() -> None:
    """Orphans of our descendants (a restarted shell, leftover web
    processes) become our children, so they can be found and ended."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def child_pids() -> list[int]:
    me = os.getpid()
    out = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == me:
            out.append(int(entry.name))
    return out


class Session:
    """The private desktop and the shell in it. Created once per run."""

    def __init__(self) -> None:
        self.root = BUILD / "run"
        self.halvex = find_halvex()
        self.procs: dict[str, subprocess.Popen] = {}
        self.shell: subprocess.Popen | None = None
        self.shell_runs = 0
        self.servers: demo_server.Servers | None = None
        self.page: str | None = None
        self.env: dict[str, str] = {}
        self._started = False

    # ----------------------------------------------------------- set-up
    def start(self) -> None:
        if self._started:
            return
        if self.halvex is None:
            raise unittest.SkipTest(f"halvex is not built under {BUILD}")
        self._started = True
        become_subreaper()
        atexit.register(self.close)
        if self.root.exists():
            shutil.rmtree(self.root)
        for sub in ("home", "config", "data", "state", "cache", "out"):
            (self.root / sub).mkdir(parents=True)
        self.runtime = Path(tempfile.mkdtemp(prefix="hx-e2e-rt-"))
        os.chmod(self.runtime, 0o700)
        self.opened_file = self.root / "out" / "opened-urls.txt"
        self.installed_file = self.root / "out" / "installed-packages.txt"
        self.log_dir = self.root / "state" / IDENTIFIER
        self._write_fake_browser()
        self._write_fake_installer()
        self.env = self._base_env()
        self._start_x()
        self._start_dbus()
        self._start_desktop()
        self._start_servers()
        self.start_shell()

    def _base_env(self) -> dict[str, str]:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND", "PULSE", "WEBVIEW2_", "GTK_", "GDK_"))}
        env.update({
            "HOME": str(self.root / "home"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_STATE_HOME": str(self.root / "state"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_SESSION_TYPE": "x11",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "BROWSER": str(self.root / "out" / "record-url"),
            "LANG": env.get("LANG", "C.UTF-8"),
        })
        env.pop("DISPLAY", None)
        return env

    def _write_fake_browser(self) -> None:
        """A default browser that only records the address it was given."""
        script = self.root / "out" / "record-url"
        script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_file}"\n')
        script.chmod(0o755)
        apps = self.root / "data" / "applications"
        apps.mkdir(parents=True)
        (apps / "hx-record-url.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording browser\n"
            f"Exec={script} %u\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n")
        mimeapps = ("[Default Applications]\n"
                    "x-scheme-handler/http=hx-record-url.desktop\n"
                    "x-scheme-handler/https=hx-record-url.desktop\n"
                    "text/html=hx-record-url.desktop\n")
        (self.root / "config" / "mimeapps.list").write_text(mimeapps)

    def _write_fake_installer(self) -> None:
        """The default application for Debian packages: it records the path
        it was given and keeps a copy of the file (the shell is gone by the
        time a test reads it)."""
        script = self.root / "out" / "record-package"
        copies = self.root / "out" / "installed"
        script.write_text(
            "#!/bin/sh\n"
            f'mkdir -p "{copies}"\n'
            f'n=$(ls "{copies}" | wc -l)\n'
            f'cp "$1" "{copies}/$n.deb"\n'
            """printf '%s %s %s\\n' "$1" "$(stat -c %a "$(dirname "$1")")" "$(stat -c %a "$1")" """
            f'>> "{self.installed_file}"\n')
        script.chmod(0o755)
        apps = self.root / "data" / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "hx-record-package.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording installer\n"
            f"Exec={script} %f\nNoDisplay=true\n"
            "MimeType=application/vnd.debian.binary-package;\n")
        with open(self.root / "config" / "mimeapps.list", "a") as f:
            f.write("application/vnd.debian.binary-package=hx-record-package.desktop\n")

    def installed_packages(self) -> list[list[str]]:
        """What the default package installer was handed: path, folder mode, file mode."""
        if not self.installed_file.exists():
            return []
        return [line.split(" ") for line in self.installed_file.read_text().splitlines()]

    def _spawn(self, name: str, argv: list[str], **kw) -> subprocess.Popen:
        out = open(self.root / "out" / f"{name}.log", "ab")
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True, **kw)
        self.procs[name] = proc
        return proc

    def _start_x(self) -> None:
        r, w = os.pipe()
        out = open(self.root / "out" / "xvfb.log", "ab")
        self.procs["xvfb"] = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", os.environ.get("HX_E2E_SCREEN", "1600x1000x24"),
             "-nolisten", "tcp",
             "+extension", "RANDR", "+extension", "XTEST"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
            start_new_session=True)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise RuntimeError("Xvfb did not report its display")
        self.env["DISPLAY"] = f":{number.decode().strip()}"
        self._wait(lambda: self._x_ok(["xdpyinfo"]), 15, f"X display {self.env['DISPLAY']}", 0.2)

    def _start_dbus(self) -> None:
        out = subprocess.run(
            ["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
            env=self.env, capture_output=True, text=True, check=True, timeout=20).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.dbus_pid = int(out[1])

    def _start_desktop(self) -> None:
        self._spawn("openbox", ["openbox", "--sm-disable"])
        self._wait(lambda: self._x_ok(["wmctrl", "-m"]), 15, "window manager")
        self.start_tray_host()
        self._spawn("dunst", ["dunst"])
        if shutil.which("pulseaudio"):
            self._spawn("pulseaudio", [
                "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
                "--load=module-native-protocol-unix",
                "--load=module-null-sink sink_name=out",
                "--load=module-null-source source_name=mic",
                "--load=module-always-sink"])
        time.sleep(0.5)

    def start_tray_host(self) -> None:
        """`trayer`, the XEmbed notification area (the session has no
        StatusNotifierItem watcher)."""
        self._spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--SetDockType", "true", "--transparent", "false",
                               "--expand", "true"])
        self._wait(self._tray_host_up, 15, "the tray host's window")

    def stop_tray_host(self) -> None:
        proc = self.procs.pop("trayer", None)
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(5)
        self._wait(lambda: not self._tray_host_up(), 10, "the tray host to leave")

    def _tray_host_up(self) -> bool:
        """Whether trayer's window exists: it owns the tray selection for
        exactly as long."""
        r = subprocess.run(["xdotool", "search", "--class", "trayer"], env=self.env, capture_output=True, text=True)
        return bool(r.stdout.split())

    def _start_servers(self) -> None:
        cert = BUILD / "cert.pem"
        key = BUILD / "key.pem"
        if not cert.exists():
            subprocess.run([str(REPO / "tools" / "gen-cert.sh"), str(BUILD)], check=True)
        # The update endpoints live on the service host (both of its names).
        self.updates = update_server.UpdateFiles(self.root / "updates")
        self.servers = demo_server.Servers(
            cert=cert, key=key, port=PORT, foreign_port=FOREIGN_PORT, plain_port=PLAIN_PORT,
            outside_host=OUTSIDE_HOST, test_mode=True, report_file=self.root / "out" / "report.json",
            updates=self.updates)
        self.servers.start()
        self.state = self.servers.state
        self.outside = f"http://{OUTSIDE_HOST}:{self.servers.port('outside')}"

    def _x_ok(self, argv: list[str]) -> bool:
        return subprocess.run(argv, env=self.env, capture_output=True).returncode == 0

    @staticmethod
    def _wait(probe, timeout_s: float, what: str, interval_s: float = 0.1):
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            value = probe()
            if value:
                return value
            time.sleep(interval_s)
        raise AssertionError(f"timed out after {timeout_s:.0f} s waiting for {what}")

    # ------------------------------------------------------------ shell
    def start_shell(self) -> None:
        seen = len(self.state.hellos)
        self.shell_runs += 1
        self.shell = self._spawn(f"halvex-{self.shell_runs}", [str(self.halvex)])
        hello = self.wait_hello(seen, lambda h: h.get("target") == "top" and h["href"].startswith(SERVICE),
                                START_TIMEOUT_S, "the web client's first page")
        self.page = hello["page"]

    def use_channel_transport(self, transport: str | None) -> None:
        """Restarts the shell with its channel transport forced through
        HX_CHANNEL_TRANSPORT ("extension", "stream", "evaluate"), or with its
        own choice for None; nothing happens when it already runs so."""
        self.start()
        if self.env.get("HX_CHANNEL_TRANSPORT") == transport and self.shell_alive():
            return
        if transport is None:
            self.env.pop("HX_CHANNEL_TRANSPORT", None)
        else:
            self.env["HX_CHANNEL_TRANSPORT"] = transport
        self.stop_shell()
        self.start_shell()

    def shell_alive(self) -> bool:
        return self.shell is not None and self.shell.poll() is None

    def ensure_shell(self) -> None:
        """Restarts the shell after a test ended it, and goes back to the web client."""
        self.start()
        if self.shell_alive():
            hello = self.last_hello()
            on_app = hello is not None and hello["href"] == APP_URL and hello["page"] == self.page
            if on_app and self.page_alive():
                return
            if self.page_alive():
                try:
                    self.navigate(APP_URL, timeout_s=15)
                    return
                except AssertionError:
                    pass
            # The page is gone or stuck (an error page, a crashed web
            # process, a window that no longer navigates): only a fresh
            # start brings a working page back.
            self.stop_shell()
        self.start_shell()

    def stop_shell(self, timeout_s: float = 10) -> int | None:
        if self.shell is None:
            return None
        if self.shell.poll() is None:
            self._signal(self.shell.pid, signal.SIGTERM)
            try:
                self.shell.wait(timeout_s)
            except subprocess.TimeoutExpired:
                self._signal(self.shell.pid, signal.SIGKILL)
                self.shell.wait(5)
        return self.shell.returncode

    @staticmethod
    def _signal(pid: int, sig: int) -> None:
        """Signals the process and, when it leads one, its process group
        (the web processes it started)."""
        try:
            if os.getpgid(pid) == pid:
                os.killpg(pid, sig)
            else:
                os.kill(pid, sig)
        except ProcessLookupError:
            pass

    def adopt_restarted_shell(self, old_pid: int, timeout_s: float = 30) -> None:
        """After the shell restarted itself: take its successor as the shell."""
        known = {p.pid for p in self.procs.values()} | {old_pid}

        def probe():
            for pid in child_pids():
                if pid in known:
                    continue
                try:
                    exe = os.readlink(f"/proc/{pid}/exe")
                except OSError:
                    continue
                if Path(exe) == self.halvex.resolve():
                    return pid
            return None
        pid = self._wait(probe, timeout_s, "the restarted shell")
        self.shell = AdoptedProcess(pid)

    def launch_second(self, timeout_s: float = 30) -> int:
        """Starts another `halvex` in the same session; returns its exit status."""
        proc = self._spawn("halvex-second", [str(self.halvex)])
        try:
            return proc.wait(timeout_s)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(5)
            raise AssertionError("the second instance did not exit")

    def close(self) -> None:
        if self.shell is not None and self.shell.poll() is None:
            self.stop_shell(5)
        for name, proc in reversed(list(self.procs.items())):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        # Orphans that were handed to us (web processes of a killed shell).
        for pid in child_pids():
            if pid in {p.pid for p in self.procs.values()}:
                continue
            try:
                os.kill(pid, signal.SIGTERM)
                AdoptedProcess(pid).wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        if getattr(self, "dbus_pid", None):
            try:
                os.kill(self.dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.dbus_pid = None
        if self.servers is not None:
            self.servers.stop()
            self.servers = None
        if getattr(self, "runtime", None) and self.runtime.exists():
            shutil.rmtree(self.runtime, ignore_errors=True)

    # ------------------------------------------------------------- pages
    def last_hello(self, target: str = "top") -> dict | None:
        with self.state.cond:
            for h in reversed(self.state.hellos):
                if h.get("target") == target:
                    return h
        return None

    def wait_hello(self, since: int, match, timeout_s: float, what: str) -> dict:
        def probe():
            for h in self.state.hellos[since:]:
                if match(h):
                    return h
            return None
        hello = self.state.wait_for(probe, timeout_s)
        if hello is None:
            raise AssertionError(f"timed out waiting for {what}{self._shell_note()}")
        return hello

    def _shell_note(self) -> str:
        if self.shell is not None and self.shell.poll() is not None:
            return f" (halvex exited with status {self.shell.returncode})"
        return ""

    def page_alive(self) -> bool:
        try:
            self.js("return 1", timeout_s=5)
            return True
        except (AssertionError, JsError):
            return False

    def js(self, code: str, *, target: str = "top", page: str | None = None,
           timeout_s: float = JS_TIMEOUT_S):
        """Runs `code` as the body of an async function(hx, agent) in the page."""
        if page is None and target == "top":
            page = self.page
        job = self.state.post_job(code, target=target, page=page)
        result = self.state.wait_result(job, timeout_s)
        if result is None:
            self.state.cancel_job(job)
            raise AssertionError(f"page did not answer within {timeout_s:.0f} s{self._shell_note()}")
        if not result.get("ok"):
            raise JsError(result.get("error"))
        return result.get("value")

    def leave_page(self, code: str) -> None:
        """Runs `code` that may take the page away: its job's result may
        never come back, so nothing waits for it."""
        self.state.post_job(f"setTimeout(() => {{ {code} }}, 50); return null;", page=self.page)

    def invoke(self, command: str, args: dict | None = None, **kw) -> Answer:
        code = (f"try {{ return {{ ok: true, value: await hx.invoke({json.dumps(command)}, "
                f"agent.withChannels({json.dumps(args or {})})) }}; }} catch (e) {{ return {{ ok: false, "
                f"error: typeof e === 'string' ? e : agent.describeError(e), type: typeof e }}; }}")
        r = self.js(code, **kw)
        return Answer(r["ok"], r.get("value"), r.get("error"), r.get("type"))

    def navigate(self, url: str, timeout_s: float = 30) -> dict:
        """Sends the top page to `url` and waits for the agent there."""
        seen = len(self.state.hellos)
        self.leave_page(f"location.href = {json.dumps(url)};")
        hello = self.wait_hello(seen, lambda h: h.get("target") == "top", timeout_s, f"page {url}")
        self.page = hello["page"]
        return hello

    def events(self, since: int = 0, page: str | None = None) -> list[dict]:
        with self.state.cond:
            evs = [e for e in self.state.events[since:] if page is None or e.get("page") == page]
        return sorted(evs, key=lambda e: (e.get("page"), e.get("seq", 0)))

    def event_mark(self) -> int:
        with self.state.cond:
            return len(self.state.events)

    def wait_events(self, since: int, name: str, count: int, timeout_s: float = 10,
                    page: str | None = None) -> list[dict]:
        page = page or self.page
        got = self.state.wait_for(
            lambda: (lambda evs: evs if len(evs) >= count else None)(
                [e for e in self.state.events[since:] if e["event"] == name and e.get("page") == page]),
            timeout_s)
        return got or [e for e in self.events(since, page) if e["event"] == name]

    # -------------------------------------------------------------- logs
    def log_messages(self, name: str) -> list[str]:
        path = self.log_dir / name
        if not path.exists():
            return []
        out = []
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("[") and "] " in line:
                out.append(line.split("] ", 1)[1])
            else:
                out.append(line)
        return out

    def wait_log(self, name: str, predicate, timeout_s: float = 10) -> list[str]:
        found: list[str] = []

        def probe():
            nonlocal found
            found = [m for m in self.log_messages(name) if predicate(m)]
            return found
        try:
            self._wait(probe, timeout_s, f"a matching line in {name}", 0.2)
        except AssertionError:
            pass
        return found

    def opened_urls(self) -> list[str]:
        if not self.opened_file.exists():
            return []
        return self.opened_file.read_text().splitlines()

    # --------------------------------------------------------------- X11
    def x(self, *argv: str, check: bool = True) -> str:
        r = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed: {r.stderr.strip()}")
        return r.stdout

    def main_window_ids(self) -> list[str]:
        """The shell's top-level window (mapped or not): titled like the
        product, of the application's class, able to show anything (GTK's
        input-only client leader carries the same title and class)."""
        assert self.shell is not None
        out = self.x("xdotool", "search", "--all", "--pid", str(self.shell.pid), "--classname", IDENTIFIER,
                     check=False)
        return [w for w in out.split()
                if "Class: InputOutput" in self.x("xwininfo", "-id", w, check=False)]

    def window_viewable(self, wid: str) -> bool:
        return "IsViewable" in self.x("xwininfo", "-id", wid, check=False)

    def quit_from_tray(self) -> None:
        """Chooses "Выход" in the tray icon's menu, as a user quits."""
        x, y = self._wait(self.tray_icon_center, 10, "an icon in the tray host")
        # Right button opens the menu at the cursor; its last item is
        # "Выход", reached from the keyboard. `--sync` waits for the pointer
        # to move, forever when an earlier test left it on the icon already.
        self.x("xdotool", "mousemove", "--sync", "0", "0")
        self.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "3")
        time.sleep(1.0)
        self.x("xdotool", "key", "Up", "Return")

    def play_page_tone(self, hz: int, amplitude: int = 10000) -> str:
        """A looping mono tone in an <audio> element of the page; answers
        "playing", "paused" or the play() rejection."""
        return self.js(PAGE_TONE.replace("HZ", str(hz)).replace("AMPLITUDE", str(amplitude)))

    def stop_page_tone(self) -> None:
        self.js("if (window.hxPageTone) { hxPageTone.pause(); hxPageTone.removeAttribute('src'); "
                "hxPageTone.load(); } return null;")

    def tray_icon_center(self) -> tuple[int, int] | None:
        """Screen point of the first icon docked in the XEmbed tray host."""
        ids = self.x("xdotool", "search", "--class", "trayer", check=False).split()
        for wid in ids:
            tree = self.x("xwininfo", "-tree", "-id", wid, check=False)
            for line in tree.splitlines():
                line = line.strip()
                if not line.startswith("0x") or "has no name" not in line and "child" in line:
                    continue
                parts = line.split()
                geom = next((p for p in parts if "x" in p and "+" in p and p[0].isdigit()), None)
                if geom is None:
                    continue
                size, _, rest = geom.partition("+")
                w, h = (int(v) for v in size.split("x"))
                if w < 8 or h < 8 or w > 64:
                    continue
                info = self.x("xwininfo", "-id", parts[0], check=False)
                ax = ay = None
                for il in info.splitlines():
                    il = il.strip()
                    if il.startswith("Absolute upper-left X:"):
                        ax = int(il.split(":")[1])
                    elif il.startswith("Absolute upper-left Y:"):
                        ay = int(il.split(":")[1])
                if ax is not None and ay is not None and "IsViewable" in info:
                    return ax + w // 2, ay + h // 2
        return None

    def screenshot(self, path: Path) -> None:
        self.x("import", "-window", "root", str(path), check=False)


_session: Session | None = None


def session() -> Session:
    global _session
    if _session is None:
        _session = Session()
    _session.start()
    return _session


class ShellTestCase(unittest.TestCase):
    """Base for tests that need the shell running on the web client."""

    s: Session

    @classmethod
    def setUpClass(cls) -> None:
        cls.s = session()

    def setUp(self) -> None:
        self.s.ensure_shell()

    def assertAnswered(self, answer: Answer, command: str) -> None:
        if not answer.ok:
            self.assertNotIn("not allowed by ACL", answer.error or "", f"{command}: {answer}")
            self.assertNotEqual(answer.error, f"Command {command} not found", f"{command}: {answer}")
