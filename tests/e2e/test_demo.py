"""The bundled demo client, as the shell opens it."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import wave
from pathlib import Path

from hxe2e import APP_URL, FOREIGN, IDENTIFIER, VERSION, ShellTestCase


class DemoClientTest(ShellTestCase):
    def test_demo_reports_its_first_answered_command(self):
        report = self.s.state.wait_for(lambda: self.s.state.reports[:1], 30)
        self.assertTrue(report, "the demo never called /report")
        self.assertEqual(report[0]["shell"], VERSION)
        self.assertEqual(report[0]["href"], APP_URL)

    def test_demo_shows_the_shell_state(self):
        self.s.js("for (let i = 0; i < 50 && document.getElementById('bridge-badge').textContent"
                  " === 'connecting…'; i++) await agent.sleep(100); return null;")
        shown = self.s.js(
            "const t = (id) => document.getElementById(id).textContent;"
            "return { badge: t('bridge-badge'), name: t('st-name'), version: t('st-version'),"
            " window: t('st-window'), listenFailures: [...document.querySelectorAll('#events-log li')]"
            "   .filter((li) => li.textContent.includes('listen failed')).length };")
        self.assertEqual(shown["badge"], "connected to the shell")
        self.assertEqual(shown["name"], "Halvex")
        self.assertEqual(shown["version"], VERSION)
        self.assertIn("visible", shown["window"])
        self.assertEqual(shown["listenFailures"], 0)

    def test_demo_without_the_bridge_says_so(self):
        since = len(self.s.state.hellos)
        self.s.js("const f = document.createElement('iframe');"
                  f"f.src = {json.dumps(FOREIGN + '/app/?target=demo-frame')};"
                  "f.style.width = '900px'; f.style.height = '300px'; document.body.append(f); return null;")
        hello = self.s.wait_hello(since, lambda h: h.get("target") == "demo-frame", 30, "the framed demo")
        if hello["bridge"] != "undefined":
            self.skipTest("frames see a (refusing) bridge here; the no-bridge view needs a plain browser")
        shown = self.s.js(
            "await agent.sleep(300); const t = (id) => document.getElementById(id);"
            "return { badge: t('bridge-badge').textContent, banner: !t('no-shell').hidden };",
            target="demo-frame", page=hello["page"])
        self.assertEqual(shown, {"badge": "not running inside the shell", "banner": True})

    # Counts, over ten frames the page draws anyway, how often anything else
    # asked for an animation frame or drew on a canvas.
    IDLE_WATCH = (
        "const raf = window.requestAnimationFrame;"
        "const proto = CanvasRenderingContext2D.prototype;"
        "const drawing = ['clearRect', 'fillRect', 'drawImage', 'fill', 'stroke'];"
        "const kept = Object.fromEntries(drawing.map((k) => [k, proto[k]]));"
        "const seen = { asked: 0, drawn: 0, frames: 0 };"
        "window.requestAnimationFrame = function (cb) { seen.asked++; return raf.call(window, cb); };"
        "for (const k of drawing) proto[k] = function (...a) { seen.drawn++; return kept[k].apply(this, a); };"
        "try {"
        "  await new Promise((done) => { const step = () => (++seen.frames >= 10 ? done() : raf.call(window, step));"
        "                                raf.call(window, step); });"
        "} finally {"
        "  window.requestAnimationFrame = raf;"
        "  for (const k of drawing) proto[k] = kept[k];"
        "}"
        "return seen;")

    def test_idle_demo_asks_for_no_frames_and_draws_nothing(self):
        # Connected and done with its first answers; no capture, no test.
        self.s.js("for (let i = 0; i < 50 && document.getElementById('bridge-badge').textContent"
                  " === 'connecting…'; i++) await agent.sleep(100); return null;")
        self.assertEqual(self.s.js("return document.getElementById('snd-status').textContent;"), "idle")
        seen = self.s.js(self.IDLE_WATCH, timeout_s=60)
        self.assertEqual(seen, {"asked": 0, "drawn": 0, "frames": 10})

    @unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("paplay"), "PulseAudio is not installed")
    def play(self, hz: int) -> subprocess.Popen:
        """A 30 s tone at -10 dB played by paplay, ended with the test."""
        tone = self.s.root / "out" / f"demo-tone-{hz}.wav"
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(tone), "synth", "30", "sine", str(hz), "gain", "-10"],
                       check=True)
        player = subprocess.Popen(["paplay", str(tone)], env=self.s.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (player.kill(), player.wait(5)))
        return player

    def test_sound_panel_lists_a_player_and_its_meter_moves(self):
        player = self.play(880)
        self.addCleanup(lambda: self.s.shell_alive() and self.s.invoke("stop_process_capture", {}, timeout_s=30))
        # The panel's own Refresh, until the player's row is there.
        row = f".snd-app[data-pid='{player.pid}']"
        listed = self.s._wait(lambda: self.s.js(
            "document.getElementById('snd-refresh').click(); await agent.sleep(300);"
            f"const r = document.querySelector({json.dumps(row)}); return r ? r.textContent : null;"), 15,
            "the player in the sound panel")
        self.assertIn(str(player.pid), listed)
        self.s.js(f"document.querySelector({json.dumps(row)}).click();"
                  "document.getElementById('snd-app').click(); return null;")
        # Levels read a few times while the capture runs: they are numbers
        # near the tone's level (-10 dB gain: peak about -10, RMS about -13).
        readings = []
        for _ in range(6):
            readings.append(self.s.js(
                "await agent.sleep(400); const l = document.getElementById('snd-level').dataset;"
                "return { rms: l.rms, peak: l.peak, status: document.getElementById('snd-status').textContent,"
                " rate: document.getElementById('snd-rate').textContent,"
                " format: document.getElementById('snd-format').textContent };"))
        last = readings[-1]
        self.assertIn("sound arriving", last["status"], readings)
        self.assertIn("48000 Hz · 2 ch · 32-bit float", last["format"])
        self.assertRegex(last["rate"], r"^[1-9][0-9]* messages/s · [0-9,]+ bytes/message")
        levels = [float(r["rms"]) for r in readings if r["rms"] not in ("", "-inf")]
        self.assertGreaterEqual(len(levels), 3, readings)
        self.assertTrue(all(-20 < v < -6 for v in levels[-3:]), readings)
        self.assertTrue(all(-16 < float(r["peak"]) < -4 for r in readings[-3:]), readings)
        # The meter is drawn on every frame while the capture runs, and not
        # once after it stopped.
        running = self.s.js(self.IDLE_WATCH, timeout_s=60)
        self.assertGreaterEqual(running["asked"], 9, running)
        self.assertGreater(running["drawn"], 0, running)
        self.s.js("document.getElementById('snd-stop').click(); await agent.sleep(300); return null;")
        stopped = self.s.js("return document.getElementById('snd-status').textContent;")
        self.assertIn("stopped", stopped)
        self.assertEqual(self.s.js(self.IDLE_WATCH, timeout_s=60), {"asked": 0, "drawn": 0, "frames": 10})

    @unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("paplay"), "PulseAudio is not installed")
    def test_self_test_form_records_a_wav_and_shows_its_report(self):
        player = self.play(1000)
        wav_path = self.s.root / "out" / "demo-selftest.wav"
        wav_path.unlink(missing_ok=True)
        # The form as a user fills it: the system with the shell kept out.
        self.s.js(
            "const $ = (id) => document.getElementById(id);"
            "$('snd-mode').value = 'exclude'; $('snd-seconds').value = '4'; $('snd-tone').value = '1000';"
            f"$('snd-path').value = {json.dumps(str(wav_path))};"
            "$('snd-report').hidden = true; $('snd-run').click(); return null;")
        shown = self.s._wait(lambda: self.s.js(
            "await agent.sleep(300); const $ = (id) => document.getElementById(id);"
            "if ($('snd-report').hidden) return null;"
            "return { report: $('snd-report').textContent, status: $('snd-test-status').textContent,"
            " badge: $('snd-report').querySelector('.badge').textContent };"), 60, "the self-test's report")
        self.assertEqual(shown["badge"], "found", shown)
        self.assertIn("EXCLUDE", shown["report"])
        self.assertIn(str(wav_path), shown["report"])
        self.assertIn(str(player.pid), shown["report"])
        self.assertRegex(shown["status"], r"^done in [0-9.]+ s$")
        with wave.open(str(wav_path)) as w:
            self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth()), (2, 48000, 2))
            self.assertGreater(w.getnframes(), 0)
        # The path is remembered for the next visit.
        self.assertEqual(self.s.js("return localStorage.getItem('hx-demo-selftest-path');"), str(wav_path))


if __name__ == "__main__":
    unittest.main()


# Built at test time and preloaded into a shell run without WebKit's
# sandbox: every web process it starts aborts at once.
CRASHING_WEB_PROCESS_C = r"""
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((constructor)) static void crash_web_process(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  const char* base = strrchr(exe, '/');
  if (base != NULL && strcmp(base + 1, "WebKitWebProcess") == 0) abort();
}
"""


class WebProcessStartTest(ShellTestCase):
    """A web process that cannot start ends the shell with status 1, its
    reason in the main log and a Russian message, not with a trap: when the
    runtime folder sits so deep that the web sandbox's D-Bus proxy sockets
    cannot be made (a socket address holds 107 bytes; WebKit names them up
    to 28 bytes under the folder), as when the demo ran from a checkout in a
    long path, and when the web process crashes as it starts."""

    RUNTIME_LENGTH = 81  # the proxy sockets fail, the shell's own still fits
    SAID = "Halvex: не удалось запустить процесс страницы, приложение закрывается: "
    LOGGED = "[webview] процесс страницы не запустился: "

    @staticmethod
    def end_group(pid: int) -> None:
        """Whatever the failed start left behind (the sandbox's helpers)."""
        try:
            os.killpg(pid, 9)
        except ProcessLookupError:
            pass

    def run_own_shell(self, runtime_length: int | None = None, **env_changes: str) -> tuple[int, str, str]:
        """A shell of its own (own HOME, XDG folders and runtime folder, so an
        instance beside the session's); answers its status, its standard
        error and its main log."""
        base = Path(tempfile.mkdtemp(prefix="hx-e2e-start-", dir="/tmp"))
        self.addCleanup(shutil.rmtree, base, True)
        runtime = base / "r"
        if runtime_length is not None:
            runtime = base / ("r" * (runtime_length - len(str(base)) - 1))
            self.assertEqual(len(str(runtime)), runtime_length)
        runtime.mkdir(mode=0o700)
        env = dict(self.s.env)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache")):
            (base / sub).mkdir()
            env[key] = str(base / sub)
        env["XDG_RUNTIME_DIR"] = str(runtime)
        env.update(env_changes)
        shell = subprocess.Popen([str(self.s.halvex)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(self.end_group, shell.pid)
        try:
            _, stderr = shell.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail("the shell neither started its page nor ended")
        log_file = base / "state" / IDENTIFIER / "screen-capture.log"
        log = log_file.read_text(encoding="utf-8") if log_file.exists() else ""
        return shell.returncode, stderr, log

    def assertEndedWith(self, status: int, stderr: str, log: str, reason_end: str) -> None:
        self.assertEqual(status, 1, stderr[-2000:])
        said = [line for line in stderr.splitlines() if line.startswith(self.SAID)]
        self.assertEqual(len(said), 1, stderr[-2000:])
        self.assertTrue(said[0].endswith(reason_end), said[0])
        lines = [line.split("] ", 1)[1] for line in log.splitlines() if "] [webview] " in line]
        self.assertEqual(len(lines), 1, log)
        self.assertTrue(lines[0].startswith(self.LOGGED), lines[0])
        self.assertEqual(lines[0].removeprefix(self.LOGGED), said[0].removeprefix(self.SAID))
        self.assertTrue(lines[0].endswith(reason_end), lines[0])

    def test_a_runtime_folder_too_deep_for_the_sandbox_sockets(self):
        if os.environ.get("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"):
            self.skipTest("WebKit runs without its sandbox here, so it makes no proxy sockets")
        status, stderr, log = self.run_own_shell(self.RUNTIME_LENGTH)
        self.assertEndedWith(status, stderr, log, "путь XDG_RUNTIME_DIR слишком длинный для сокетов песочницы "
                                                  f"(длина {self.RUNTIME_LENGTH}, допустимо не более 79)")

    def test_a_web_process_that_crashes_as_it_starts(self):
        if not shutil.which("cc"):
            self.skipTest("no C compiler to build the crashing preload")
        folder = Path(tempfile.mkdtemp(prefix="hx-e2e-crash-", dir="/tmp"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "crash.c").write_text(CRASHING_WEB_PROCESS_C)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", str(folder / "crash.so"), str(folder / "crash.c")],
                       check=True, timeout=60)
        # The sandbox would hide the preload from the web process.
        status, stderr, log = self.run_own_shell(LD_PRELOAD=str(folder / "crash.so"),
                                                 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
        # The reason is WebKit's own text, whatever its version says.
        self.assertEndedWith(status, stderr, log, "")
        self.assertNotIn("XDG_RUNTIME_DIR", stderr)
