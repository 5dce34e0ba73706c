"""PipeWire with its pulse server, for running the sound tests against what
many desktops run in place of PulseAudio: pipewire, wireplumber and
pipewire-pulse on a runtime folder and session bus of their own, with a null
sink as the default output."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

TOOLS = ("pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon")


def available() -> bool:
    return all(shutil.which(t) for t in TOOLS)


class PipeWireServer:
    def __init__(self, logs: Path, env: dict[str, str]) -> None:
        self.logs = logs
        self.base_env = env
        self.runtime = Path(tempfile.mkdtemp(prefix="hx-e2e-pw-"))
        os.chmod(self.runtime, 0o700)
        self.procs: list[subprocess.Popen] = []
        self.server = f"unix:{self.runtime / 'pulse' / 'native'}"

    def start(self) -> str:
        """Starts the three daemons; answers the PULSE_SERVER value of the
        pulse server once it takes commands."""
        env = dict(self.base_env, XDG_RUNTIME_DIR=str(self.runtime))
        env.pop("PULSE_SERVER", None)
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True, timeout=20).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self._spawn("pipewire", env)
        time.sleep(0.3)
        self._spawn("wireplumber", env)
        self._spawn("pipewire-pulse", env)
        pactl = dict(env, PULSE_SERVER=self.server)
        deadline = time.monotonic() + 15
        while subprocess.run(["pactl", "info"], env=pactl, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"PipeWire's pulse server did not come up (logs in {self.logs})")
            time.sleep(0.1)
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=out"], env=pactl, check=True,
                       capture_output=True)
        subprocess.run(["pactl", "set-default-sink", "out"], env=pactl, check=True)
        return self.server

    def _spawn(self, name: str, env: dict[str, str]) -> None:
        out = open(self.logs / f"{name}.log", "ab")
        self.procs.append(subprocess.Popen([name], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=subprocess.STDOUT, start_new_session=True))

    def stop(self) -> None:
        for proc in reversed(self.procs):
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait(5)
        self.procs.clear()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except (AttributeError, ProcessLookupError):
            pass
        shutil.rmtree(self.runtime, ignore_errors=True)


class OnPipeWire:
    """Mixed in before a sound test class: its tests run with the shell and
    the players on PipeWire's pulse server instead of the session's
    PulseAudio."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.pipewire = PipeWireServer(cls.s.root / "out", cls.s.env)
        cls.s.stop_shell()
        try:
            cls.s.env["PULSE_SERVER"] = cls.pipewire.start()
        except Exception:
            cls.pipewire.stop()
            raise

    @classmethod
    def tearDownClass(cls) -> None:
        cls.s.stop_shell()
        cls.s.env.pop("PULSE_SERVER", None)
        cls.pipewire.stop()
        super().tearDownClass()
