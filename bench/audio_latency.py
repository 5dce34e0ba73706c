#!/usr/bin/env python3
"""Application sound in the real shell against the e2e session's PulseAudio:
the time from a click written by a player we pace ourselves to the page's
onmessage of the first message that carries it, the messages per second and
bytes per message of a running capture, and how late a player that starts
during a system capture is first heard.

    HX_SKIP_DEPS=1 HX_E2E_BUILD=$PWD/build/e2e tests/e2e/run.sh -k nothing   # builds it once
    HX_E2E_BUILD=$PWD/build/e2e python3 bench/audio_latency.py [--runs 3] [clicks]
    python3 bench/audio_latency.py --pipewire [--quantum 256] [clicks]

The service port is compiled into the e2e build; it is read from the
build's CMakeCache.txt (HX_SERVICE_HOST), so HX_E2E_PORT need not be given.

--pipewire runs it against PipeWire's pulse server (started here, as the
e2e tests start it); HX_BENCH_PULSE_SERVER points the shell and the players
at any other sound server than the session's own PulseAudio.

The player is `pacat` fed from here at its own pace (5 ms blocks of
silence, a 5 ms click at half scale at known wall-clock times), with a
10 ms buffer. The sound server reports how long a written block waits in
that player's buffer ("Buffer Latency" of its sink input, read while it
plays): each click figure is printed as measured and with it subtracted, so
what is left is the shell's part. Page and harness share the wall clock
(Date.now(), which WebKit steps in whole milliseconds, and time.time()).
The steady-state figures are taken --runs times (a capture started afresh
each time) and printed as the median with the spread (min–max); the late
players are each their own sample, all printed, the worst first."""

import argparse
import array
import fcntl
import os
import re
import statistics
import subprocess
import termios
import threading
import time

from e2e_bench import spread, use_e2e_build


hxe2e = None
pipewire_server = None

RATE = 48000
BLOCK_FRAMES = 240  # 5 ms
SILENCE = bytes(BLOCK_FRAMES * 8)
CLICK = (b"\x00\x00\x00\x3f" * 2) * BLOCK_FRAMES  # 0.5f in both channels

# Per binary message: arrival (Date.now()), size and its largest sample.
RECORDER = """
window.__al = { rows: [] };
window.__alChannel = new hx.Channel((m) => {
  const t = Date.now();
  if (!(m instanceof ArrayBuffer)) { window.__al.rows.push([t, -1, 0]); return; }
  const f = new Float32Array(m);
  let peak = 0;
  for (let i = 0; i < f.length; i++) { const a = Math.abs(f[i]); if (a > peak) peak = a; }
  window.__al.rows.push([t, m.byteLength, peak]);
});
return null;
"""


class Player:
    """pacat fed in real time; click() marks when the click is written."""

    def __init__(self, env: dict[str, str]) -> None:
        self.proc = subprocess.Popen(
            ["pacat", "--playback", "--raw", "--format=float32le", f"--rate={RATE}", "--channels=2",
             "--latency-msec=10", "--client-name=hx-bench-player"],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pending = 0
        self.written: list[float] = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._feed, daemon=True)
        self.thread.start()

    def click(self, count: int = 1) -> None:
        with self.lock:
            self.pending += count

    def _feed(self) -> None:
        # Written at the pace pacat reads: a block goes in only when the pipe
        # holds less than one, so nothing queues up in front of a click (a
        # clock-paced writer keeps whatever piled up while pacat connected).
        fd = self.proc.stdin.fileno()
        queued = array.array("i", [0])
        while self.running:
            fcntl.ioctl(fd, termios.FIONREAD, queued)
            if queued[0] >= len(SILENCE):
                time.sleep(0.0005)
                continue
            with self.lock:
                clicking = self.pending > 0
                if clicking:
                    self.pending -= 1
            try:
                os.write(fd, CLICK if clicking else SILENCE)
            except (BrokenPipeError, ValueError, OSError):
                return
            if clicking:
                self.written.append(time.time() * 1000)

    def close(self) -> None:
        self.running = False
        self.thread.join(2)
        self.proc.kill()
        self.proc.wait(5)


def rows(s) -> list[list[float]]:
    return s.js("return window.__al.rows;", timeout_s=30)


def first_loud_after(data: list[list[float]], t: float, limit_ms: float = 5000) -> float | None:
    for when, size, peak in data:
        if size > 0 and when >= t - 1 and peak > 0.25:
            return when - t if when - t < limit_ms else None
    return None


def clicks(s, player: Player, count: int) -> list[float]:
    """Clicks 300 ms apart; each one's latency to the page (the first loud
    message after its writing and before the next click's)."""
    s.js("window.__al.rows = []; return null;")
    before = len(player.written)
    for _ in range(count):
        player.click()
        time.sleep(0.3)
    data = rows(s)
    written = player.written[before:] + [float("inf")]
    out = []
    for t, following in zip(written, written[1:]):
        hit = next((r[0] for r in data if r[1] > 0 and t - 1 <= r[0] < following and r[2] > 0.25), None)
        if hit is not None:
            out.append(hit - t)
    return out


def summary(what: str, values: list[float], tries: int, buffer_ms: float | None = None) -> None:
    if not values:
        print(f"{what}: none of {tries} seen")
        return
    line = (f"{what}: median {statistics.median(values):.1f} ms, min {min(values):.1f}, max {max(values):.1f} "
            f"({len(values)} of {tries})")
    if buffer_ms is not None:
        line += (f"; without the player's own buffer ({buffer_ms:.1f} ms): median "
                 f"{statistics.median(values) - buffer_ms:.1f} ms, min {min(values) - buffer_ms:.1f}, "
                 f"max {max(values) - buffer_ms:.1f}")
    print(line)


def player_buffer_ms(s, name: str = "hx-bench-player") -> float | None:
    """The "Buffer Latency" the server reports for the player's sink input."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=s.env, capture_output=True, text=True).stdout
    for block in out.split("Sink Input #")[1:]:
        if f'application.name = "{name}"' in block:
            m = re.search(r"Buffer Latency: (\d+) usec", block)
            if m:
                return int(m.group(1)) / 1000
    return None


def start(s, command: str, args: str = "") -> None:
    answer = s.js(f"return await hx.invoke('{command}', {{ {args} onData: window.__alChannel }});", timeout_s=30)
    assert answer is None, answer


def stop(s) -> None:
    s.js("await hx.invoke('stop_process_capture', {}); return null;", timeout_s=30)


def rate(s, seconds: float) -> tuple[float, float]:
    s.js("window.__al.rows = []; return null;")
    time.sleep(seconds)
    data = [r for r in rows(s) if r[1] > 0]
    if len(data) < 2:
        return 0.0, 0.0
    span = (data[-1][0] - data[0][0]) / 1000
    return (len(data) - 1) / span, sum(r[1] for r in data) / len(data)


def main() -> None:
    p = argparse.ArgumentParser(description="application sound: click to page, message rates, late players")
    p.add_argument("clicks", type=int, nargs="?", default=20)
    p.add_argument("--pipewire", action="store_true", help="against PipeWire's pulse server, started here")
    p.add_argument("--quantum", type=int, help="with --pipewire: force the graph's period (frames)")
    p.add_argument("--runs", type=int, default=3, help="steady-state runs per capture (default 3)")
    a = p.parse_args()
    count = a.clicks
    global hxe2e, pipewire_server
    use_e2e_build()
    import hxe2e as e2e  # noqa: E402
    import pipewire_server as pw  # noqa: E402
    hxe2e, pipewire_server = e2e, pw
    s = hxe2e.session()
    players: list[Player] = []
    pipewire = None
    try:
        if a.pipewire:
            pipewire = pipewire_server.PipeWireServer(s.root / "out", s.env)
            s.stop_shell()
            s.env["PULSE_SERVER"] = pipewire.start()
            if a.quantum:
                # PipeWire raises its minimum period to 1024 frames inside a
                # virtual machine, which then rules the latency.
                subprocess.run(["pw-metadata", "-n", "settings", "0", "clock.force-quantum", str(a.quantum)],
                               env=dict(s.env, XDG_RUNTIME_DIR=str(pipewire.runtime)), check=True,
                               capture_output=True)
            info = subprocess.run(["pactl", "info"], env=s.env, capture_output=True, text=True).stdout
            print(next((line for line in info.splitlines() if line.startswith("Server Name")), "Server Name: ?"))
        elif os.environ.get("HX_BENCH_PULSE_SERVER"):
            s.stop_shell()
            s.env["PULSE_SERVER"] = os.environ["HX_BENCH_PULSE_SERVER"]
        s.ensure_shell()
        s._wait(lambda: subprocess.run(["pactl", "info"], env=s.env, capture_output=True).returncode == 0, 10,
                "the PulseAudio server")
        s.js(RECORDER)

        # One application, then the system's sound, steady state; each run
        # starts its capture afresh.
        player = Player(s.env)
        players.append(player)
        time.sleep(0.5)
        buffer_ms = player_buffer_ms(s)
        print(f"the test player's own buffer, as the server reports it: "
              f"{'unknown' if buffer_ms is None else f'{buffer_ms:.1f} ms'}")
        for label, command, args in (("application capture", "start_process_capture", f"pid: {player.proc.pid},"),
                                     ("system capture", "start_system_capture", "")):
            per_s, per_msg, every = [], [], []
            for _ in range(a.runs):
                start(s, command, args)
                time.sleep(3)
                r, b = rate(s, 3)
                per_s.append(r)
                per_msg.append(b)
                every += clicks(s, player, count)
                stop(s)
                time.sleep(0.5)
            print(f"{label}: {spread(per_s, 0)} messages/s, {spread(per_msg, 0)} bytes/message "
                  f"(median and spread of {a.runs} runs)")
            summary(f"{label}, click -> page onmessage, all {a.runs} runs", every, count * a.runs, buffer_ms)
        player.close()
        players.remove(player)

        # Players that start while the system capture runs: from the first
        # written click to its arrival. The first one starts 0.5 s after the
        # capture, the rest after a pause with nothing playing.
        late = []
        for i in range(5):
            if i == 0:
                stop(s)
                time.sleep(3)
                start(s, "start_system_capture")
                time.sleep(0.5)
            else:
                time.sleep(2)
            s.js("window.__al.rows = []; return null;")
            newcomer = Player(s.env)
            players.append(newcomer)
            # Clicks every 5 ms for four seconds: the first heard one counts
            # from its own writing time.
            newcomer.click(800)
            time.sleep(5)
            data = rows(s)
            heard = next((r for r in data if r[1] > 0 and r[2] > 0.25), None)
            if heard:
                first = newcomer.written[0]
                late.append(heard[0] - first)
                print(f"  late player {i + 1}: first click heard {heard[0] - first:.0f} ms after it was written")
            else:
                print(f"  late player {i + 1}: not heard within 5 s")
            newcomer.close()
            players.remove(newcomer)
        summary("player starting during a system capture -> first sound in the page", late, 5)
        print("  every late player, the worst first: " + ", ".join(f"{v:.0f} ms" for v in sorted(late, reverse=True)))
        stop(s)
    finally:
        for player in players:
            player.close()
        s.close()
        if pipewire is not None:
            pipewire.stop()


if __name__ == "__main__":
    main()
