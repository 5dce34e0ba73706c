"""Which programs play sound on the default sink, and which processes the
shell keeps out of a system-sound share."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

import pipewire_server
from hxe2e import ShellTestCase

LOG = "screen-capture.log"

# One process, two playback streams: libpulse-simple through ctypes.
TWO_STREAMS = r"""
import ctypes, math, struct, sys, time
lib = ctypes.CDLL("libpulse-simple.so.0")
class SampleFormat(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]
lib.pa_simple_new.restype = ctypes.c_void_p
lib.pa_simple_new.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                              ctypes.POINTER(SampleFormat), ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]
sample_format = SampleFormat(3, 48000, 1)  # PA_SAMPLE_S16LE, mono
err = ctypes.c_int()
streams = [lib.pa_simple_new(None, b"hx-two-streams", 1, None, name, ctypes.byref(sample_format), None, None, ctypes.byref(err))
           for name in (b"first", b"second")]
if not all(streams):
    sys.exit(f"pa_simple_new failed: {err.value}")
chunk = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 48000))) for i in range(4800))
print("ready", flush=True)
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    for s in streams:
        lib.pa_simple_write(s, chunk, len(chunk), ctypes.byref(err))
"""


def exe_name(pid: int) -> str:
    return os.path.basename(os.readlink(f"/proc/{pid}/exe"))


def ancestors(pid: int) -> list[int]:
    chain = []
    while pid > 1:
        try:
            pid = int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
        except OSError:
            break
        chain.append(pid)
    return chain


def ns_pids(pid: int) -> list[int]:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("NSpid:"):
            return [int(v) for v in line.split()[1:]]
    return []


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("paplay"), "PulseAudio is not installed")
class ProcessAudioTest(ShellTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.players: list[subprocess.Popen] = []
        self.tone = self.s.root / "out" / "tone.wav"
        if not self.tone.exists():
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(self.tone), "synth", "30", "sine", "440"],
                           check=True)
        self.s._wait(lambda: self.pactl("info").returncode == 0, 10, "the PulseAudio server")

    def tearDown(self) -> None:
        for player in self.players:
            if player.poll() is None:
                player.kill()
            player.wait(5)
        self.s._wait(lambda: not self.sink_inputs(), 10, "the players' streams to end")

    def pactl(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run(["pactl", *args], env=self.s.env, capture_output=True, text=True, timeout=10)

    def sink_inputs(self) -> list[dict]:
        """Each sink input's properties, as `pactl list sink-inputs` prints them."""
        out = self.pactl("list", "sink-inputs").stdout
        found = []
        for block in re.split(r"^Sink Input #", out, flags=re.M)[1:]:
            props = dict(re.findall(r'^\s+([\w.]+) = "(.*)"$', block, flags=re.M))
            props["#client"] = re.search(r"^\s+Client: (\S+)$", block, flags=re.M).group(1)
            found.append(props)
        return found

    def play(self, argv: list[str], streams: int) -> subprocess.Popen:
        before = len(self.sink_inputs())
        player = subprocess.Popen(argv, env=self.s.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.players.append(player)
        self.s._wait(lambda: len(self.sink_inputs()) >= before + streams, 10, f"{streams} new sink input(s)")
        return player

    def listed(self, command: str) -> list[dict]:
        answer = self.s.invoke(command)
        self.assertAnswered(answer, command)
        self.assertTrue(answer.ok, str(answer))
        for record in answer.value:
            self.assertEqual(list(record), ["pid", "name"])
        return answer.value

    def test_no_sink_inputs_answers_empty(self):
        self.assertEqual(self.sink_inputs(), [])
        self.assertEqual(self.listed("list_audio_processes"), [])
        self.assertTrue(self.s.wait_log(
            LOG, lambda m: m == "[process-audio] list_audio_processes: найдено 0 процессов со звуком"))

    def test_players_listed_once_each_by_name(self):
        paplay = self.play(["paplay", str(self.tone)], 1)
        script = self.s.root / "out" / "two_streams.py"
        script.write_text(TWO_STREAMS)
        double = self.play([sys.executable, str(script), "30"], 2)
        processes = self.listed("list_audio_processes")
        pids = [p["pid"] for p in processes]
        self.assertEqual(sorted(pids), sorted([paplay.pid, double.pid]), str(processes))
        self.assertIn({"pid": paplay.pid, "name": exe_name(paplay.pid)}, processes)
        self.assertIn({"pid": double.pid, "name": exe_name(double.pid)}, processes)
        self.assertNotIn(self.s.shell.pid, pids)
        names = [p["name"].lower() for p in processes]
        self.assertEqual(names, sorted(names))
        self.assertTrue(self.s.wait_log(
            LOG, lambda m: m == "[process-audio] list_audio_processes: найдено 2 процессов со звуком"))

    def test_excluded_processes_hold_the_shell_and_its_web_processes(self):
        shell = self.s.shell.pid
        processes = self.listed("list_excluded_processes")
        by_pid = {p["pid"]: p["name"] for p in processes}
        self.assertEqual(by_pid.get(shell), exe_name(shell))
        web = [pid for pid, name in by_pid.items() if name == "WebKitWebProcess"]
        self.assertTrue(web, f"no WebKitWebProcess among {processes}")
        for pid in by_pid:
            self.assertTrue(pid == shell or shell in ancestors(pid), f"{pid} is not below the shell")
        names = [p["name"].lower() for p in processes]
        self.assertEqual(names, sorted(names))
        line = self.s.wait_log(LOG, lambda m: m.startswith(
            f"[process-audio] исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid={shell} "
            f"всего={len(processes)} ["))
        self.assertTrue(line)
        self.assertTrue(self.s.wait_log(
            LOG, lambda m: m.startswith("[process-audio] проверка исключения: процессов WebKit в системе ")))

    def test_page_sound_comes_from_a_web_process_inside_the_tree(self):
        # A looping tone in an <audio> element: the other side of a call
        # must be heard without a click first, so media plays with sound
        # without a gesture.
        state = self.s.play_page_tone(440, 8000)
        self.assertEqual(state, "playing")
        try:
            inputs = self.s._wait(lambda: [i for i in self.sink_inputs()
                                           if i.get("application.process.binary") == "WebKitWebProcess"],
                                  15, "the page's sink input")
            # Inside bubblewrap's pid namespace the web process reports the
            # pid it has there; the list names the process the system knows.
            reported = int(inputs[0]["application.process.id"])
            processes = self.listed("list_audio_processes")
            sys.stderr.write(f"reported pid {reported}, listed {processes}\n")
            web = [p for p in processes if p["name"] == "WebKitWebProcess"]
            self.assertEqual(len(web), 1, str(processes))
            pid = web[0]["pid"]
            self.assertIn(self.s.shell.pid, ancestors(pid))
            self.assertEqual(ns_pids(pid)[-1], reported)
            excluded = {p["pid"] for p in self.listed("list_excluded_processes")}
            self.assertIn(pid, excluded)
        finally:
            self.s.stop_page_tone()


@unittest.skipUnless(pipewire_server.available(), "PipeWire is not installed")
class ProcessAudioOnPipeWireTest(pipewire_server.OnPipeWire, ProcessAudioTest):
    """The lists against PipeWire's pulse server."""
