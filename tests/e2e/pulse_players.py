"""Sound sources for the audio tests: sox tone files played by paplay as
processes of their own outside the shell, the page's own tone, and the
Goertzel level of one frequency."""

import array
import math
import shutil
import subprocess
import unittest
from pathlib import Path

from hxe2e import ShellTestCase

PAGE_HZ = 440  # the page's own tone, the stand-in for the voice chat


def tone_level(samples: array.array, hz: float, rate: int = 48000) -> float:
    """The amplitude of one frequency (Goertzel)."""
    n = len(samples)
    if n == 0:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / n


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("paplay"), "PulseAudio is not installed")
class PulseTestCase(ShellTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.players: list[subprocess.Popen] = []
        self.s._wait(lambda: subprocess.run(["pactl", "info"], env=self.s.env, capture_output=True).returncode == 0,
                     10, "the PulseAudio server")
        self.addCleanup(self._stop_players)

    def _stop_players(self) -> None:
        if self.s.shell_alive():
            self.s.stop_page_tone()
        for player in self.players:
            if player.poll() is None:
                player.kill()
            player.wait(5)

    def tone_file(self, hz: int) -> Path:
        path = self.s.root / "out" / f"tone-{hz}.wav"
        if not path.exists():
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(path), "synth", "60", "sine", str(hz),
                            "gain", "-10"], check=True)
        return path

    def sink_input_count(self) -> int:
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.s.env, capture_output=True,
                             text=True).stdout
        return len([line for line in out.splitlines() if line.strip()])

    def play(self, hz: int, *options: str) -> subprocess.Popen:
        before = self.sink_input_count()
        player = subprocess.Popen(["paplay", *options, str(self.tone_file(hz))], env=self.s.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.players.append(player)
        self.s._wait(lambda: self.sink_input_count() > before, 10, f"the {hz} Hz player's sink input")
        return player

    def play_page_tone(self) -> str:
        """The page's own sound; a real click first gives it the user
        activation that media playback asks for."""
        wid = self.s.main_window_ids()[0]
        # Not waited for: once the window manager left the request unanswered
        # for 20 s, and the click alone raises the window and activates the
        # page; a page that got no activation fails below with its own error.
        self.s.x("xdotool", "windowactivate", wid, check=False)
        self.s.x("xdotool", "mousemove", "--window", wid, "300", "300")
        self.s.x("xdotool", "click", "1")
        return self.s.play_page_tone(PAGE_HZ)
