"""One application's sound and the system's sound end to end against a real
PulseAudio: the channel's format message first, then whole float frames that
carry the chosen players' tones (told apart by frequency) and never the
page's own sound; sources that start later; stop and quit."""

import array
import base64
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import pipewire_server
from hxe2e import ShellTestCase
from pulse_players import PAGE_HZ, PulseTestCase, tone_level

LOG = "screen-capture.log"
TIMEOUT = "не удалось подключиться к звуковому серверу PulseAudio: Timeout (PA_ERR_TIMEOUT, код 8)"
FORMAT = {"bitsPerSample": 32, "blockAlign": 8, "channels": 2, "float": True, "sampleRate": 48000, "type": "format"}

# A channel recorder: JSON messages as given, raw bytes as their arrival time
# and size, with the bytes kept for the tone check.
RECORDER = """
if (!window.__ac) {
  window.__ac = {
    recs: {},
    make(name) {
      const rec = (this.recs[name] = { messages: [], chunks: [] });
      return new window.halvex.Channel((m) => {
        const t = performance.now();
        if (m instanceof ArrayBuffer || ArrayBuffer.isView(m)) {
          const buffer = m instanceof ArrayBuffer ? m : m.buffer.slice(m.byteOffset, m.byteOffset + m.byteLength);
          rec.messages.push({ kind: "bytes", t, bytes: buffer.byteLength });
          rec.chunks.push(buffer);
        } else {
          rec.messages.push({ kind: "json", t, value: m });
        }
      });
    },
    // The left channel of the last `seconds` received, as base64 float32.
    tail(name, seconds) {
      const rec = this.recs[name];
      const want = Math.floor(48000 * seconds);
      const left = [];
      for (let c = rec.chunks.length - 1; c >= 0 && left.length < want; c--) {
        const f = new Float32Array(rec.chunks[c]);
        const part = [];
        for (let i = 0; i + 1 < f.length; i += 2) part.push(f[i]);
        left.unshift(...part);
      }
      const out = new Float32Array(left.slice(Math.max(0, left.length - want)));
      let s = "";
      const b = new Uint8Array(out.buffer);
      for (let i = 0; i < b.length; i += 8192) s += String.fromCharCode(...b.subarray(i, i + 8192));
      return btoa(s);
    },
  };
}
"""


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("paplay"), "PulseAudio is not installed")
class AudioCaptureTest(PulseTestCase):
    # Whether the sound server moves a monitor stream along with its player.
    monitor_follows_a_move = False

    def setUp(self) -> None:
        super().setUp()
        self.s.js(RECORDER + "return null;")
        self.addCleanup(self._stop_capture)

    def _stop_capture(self) -> None:
        if self.s.shell_alive():
            self.s.invoke("stop_process_capture", {}, timeout_s=30)

    # ------------------------------------------------------------ helpers
    def start(self, name: str, command: str, args: dict) -> dict:
        fields = "".join(f"{k}: {v}, " for k, v in args.items())
        code = (f"try {{ return {{ ok: true, value: await hx.invoke({command!r}, "
                f"{{ {fields}onData: window.__ac.make({name!r}) }}) }}; }} "
                "catch (e) { return { ok: false, error: String(e) }; }")
        return self.s.js(code, timeout_s=30)

    def messages(self, name: str) -> list[dict]:
        return self.s.js(f"return window.__ac.recs[{name!r}].messages;")

    def tail(self, name: str, seconds: float) -> array.array:
        raw = base64.b64decode(self.s.js(f"return window.__ac.tail({name!r}, {seconds});", timeout_s=30))
        samples = array.array("f")
        samples.frombytes(raw)
        return samples

    def levels(self, name: str, seconds: float, *hz: int) -> dict[int, float]:
        samples = self.tail(name, seconds)
        self.assertGreaterEqual(len(samples), int(48000 * seconds * 0.9), "too little sound received")
        found = {f: tone_level(samples, f) for f in hz}
        sys.stderr.write(f"{name}: {', '.join(f'{f} Hz {v:.3f}' for f, v in found.items())}\n")
        return found

    def wait_bytes(self, name: str, seconds: float, timeout_s: float = 10) -> None:
        want = int(48000 * 8 * seconds)
        self.s._wait(lambda: sum(m.get("bytes", 0) for m in self.messages(name)) >= want, timeout_s,
                     f"{seconds} s of sound on {name}")

    def assert_stream_shape(self, messages: list[dict]) -> None:
        self.assertEqual(messages[0], {"kind": "json", "t": messages[0]["t"], "value": FORMAT})
        rest = messages[1:]
        self.assertTrue(rest and all(m["kind"] == "bytes" for m in rest), [m for m in rest if m["kind"] != "bytes"])
        self.assertTrue(all(m["bytes"] > 0 and m["bytes"] % 8 == 0 for m in rest))

    # -------------------------------------------------------------- tests
    def test_one_application_carries_its_tone_and_not_another(self):
        chosen = self.play(700)
        self.play(1300)
        answer = self.start("app", "start_process_capture", {"pid": chosen.pid})
        self.assertEqual(answer, {"ok": True, "value": None})
        self.wait_bytes("app", 2.5)
        levels = self.levels("app", 1.0, 700, 1300)
        self.assertGreater(levels[700], 0.2)
        self.assertLess(levels[1300], 0.01)
        messages = self.messages("app")
        self.assert_stream_shape(messages)
        late = [m for m in messages[1:] if m["t"] - messages[1]["t"] > 1000]
        span_s = (late[-1]["t"] - late[0]["t"]) / 1000
        sys.stderr.write(f"app: {len(late) / span_s:.0f} messages/s, {sum(m['bytes'] for m in late) / len(late):.0f} "
                         "bytes/message\n")
        self.assertTrue(self.s.wait_log(LOG, lambda m: m.startswith(
            f"[process-audio] старт захвата звука (целевой pid={chosen.pid}): 48000 Гц, 2 кан., 32-бит, float")))

    def test_system_mix_carries_outside_players_and_not_the_page(self):
        state = self.play_page_tone()
        self.assertEqual(state, "playing")
        self.s._wait(lambda: self.sink_input_count() >= 1, 10, "the page's sink input")
        self.play(700)
        self.play(1300)
        answer = self.start("mix", "start_system_capture", {})
        self.assertEqual(answer, {"ok": True, "value": None})
        self.wait_bytes("mix", 2.5)
        # On a loaded machine a player (or its stream to the shell) can fall
        # behind for a moment, and the mix then goes on without it, as it
        # should; so the test waits for a second in which every outside tone
        # sounds whole. The page's tone must be absent from every second.
        seconds: list[dict[int, float]] = []

        def heard(*hz: int) -> bool:
            seconds.append(self.levels("mix", 1.0, 700, 1300, PAGE_HZ, 2100))
            return all(seconds[-1][f] > 0.2 for f in hz)
        self.s._wait(lambda: heard(700, 1300), 30, "a second of the mix with both outside tones whole", 0.5)
        self.assertLess(seconds[-1][2100], 0.01)

        # A player that starts after the mix began joins it. How soon its
        # sound reaches the page depends on the machine's load (the source's
        # stream has to connect, the server's own queue comes first).
        self.play(2100)
        self.s._wait(lambda: heard(700, 2100), 30, "a second of the mix with the late player's tone whole", 0.5)
        self.assertEqual([s[PAGE_HZ] for s in seconds if s[PAGE_HZ] >= 0.01], [], "the page's own tone in the mix")
        self.assert_stream_shape(self.messages("mix"))
        self.assertTrue(self.s.wait_log(LOG, lambda m: m.startswith("[process-audio] MIX_SESSIONS: звук пошёл, ")))
        # paplay runs as pacat (a link to it).
        added = self.s.wait_log(LOG, lambda m: m.startswith("[process-audio] MIX_SESSIONS: источник добавлен "))
        for player in self.players:
            self.assertTrue([m for m in added if f" (pid={player.pid})," in m], added)
        self.assertFalse([m for m in added if "WebKit" in m], added)

    def test_stop_during_playback_ends_within_the_bound(self):
        chosen = self.play(700)
        self.assertTrue(self.start("stop", "start_process_capture", {"pid": chosen.pid})["ok"])
        self.wait_bytes("stop", 1.0)
        began = time.monotonic()
        answer = self.s.invoke("stop_process_capture", {}, timeout_s=30)
        took = time.monotonic() - began
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)
        self.assertLess(took, 2.0)
        sys.stderr.write(f"stop answered after {took * 1000:.0f} ms\n")
        count = len(self.messages("stop"))
        time.sleep(0.7)
        messages = self.messages("stop")
        self.assertEqual(len(messages), count, "messages after the stop")
        self.assertFalse([m for m in messages if m["kind"] == "json" and m["value"].get("type") == "error"])
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == "[process-audio] stop_capture: поток захвата завершён"))
        self.assertTrue(self.s.wait_log(LOG, lambda m: m.startswith(f"[process-audio] захват pid={chosen.pid} "
                                                                    "остановлен: отправлено ")))

    def test_a_second_start_replaces_the_first(self):
        first = self.play(700)
        second = self.play(1300)
        self.assertTrue(self.start("one", "start_process_capture", {"pid": first.pid})["ok"])
        self.wait_bytes("one", 0.5)
        self.assertTrue(self.start("two", "start_process_capture", {"pid": second.pid})["ok"])
        count = len(self.messages("one"))
        self.wait_bytes("two", 1.5)
        self.assertEqual(len(self.messages("one")), count)
        self.assert_stream_shape(self.messages("two"))
        levels = self.levels("two", 1.0, 700, 1300)
        self.assertGreater(levels[1300], 0.2)
        self.assertLess(levels[700], 0.01)

    def test_a_player_that_starts_during_the_mix_is_heard_promptly(self):
        answer = self.start("late", "start_system_capture", {})
        self.assertEqual(answer, {"ok": True, "value": None})
        time.sleep(0.5)
        began = time.time() * 1000
        # Half a second after the start the idle null sink may still be
        # playing out up to two seconds it rendered before the capture asked
        # it for short fragments, and a monitor stream sees nothing of that;
        # later players are heard within milliseconds (bench/audio_latency.py).
        # The bound only says it comes.
        self.play(700, "--latency-msec=20")
        # The first message that carries sound, on the wall clock.
        heard = self.s._wait(lambda: self.s.js("""
            const rec = window.__ac.recs.late;
            for (let i = 0, m = 0; i < rec.messages.length; i++) {
              if (rec.messages[i].kind !== "bytes") continue;
              const f = new Float32Array(rec.chunks[m++]);
              if (f.some((v) => Math.abs(v) > 0.01)) return performance.timeOrigin + rec.messages[i].t;
            }
            return null;"""), 10, "the late player's sound")
        latency_ms = heard - began
        sys.stderr.write(f"from the player's start to its first sound in the page: {latency_ms:.0f} ms\n")
        self.assertLess(latency_ms, 5000)

    def test_a_player_moved_to_another_output_stays_in_the_mix(self):
        chosen = self.play(700)
        # A second output the player is moved to during the share.
        module = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=second"], env=self.s.env,
                                capture_output=True, text=True, check=True).stdout.strip()
        self.addCleanup(lambda: subprocess.run(["pactl", "unload-module", module], env=self.s.env,
                                               capture_output=True))
        self.assertEqual(self.start("moved", "start_system_capture", {}), {"ok": True, "value": None})
        self.wait_bytes("moved", 1.0)
        inputs = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.s.env, capture_output=True,
                                text=True, check=True).stdout.split()
        subprocess.run(["pactl", "move-sink-input", inputs[0], "second"], env=self.s.env, check=True)
        moved_at = len(self.messages("moved"))
        self.s._wait(lambda: any(m.get("bytes") for m in self.messages("moved")[moved_at + 50:]), 15,
                     "sound after the move")
        time.sleep(3.0)
        levels = self.levels("moved", 1.0, 700)
        self.assertGreater(levels[700], 0.2)
        # PulseAudio ends the monitor stream with the move, and the source is
        # opened again on the new output, saying why rather than that it left;
        # PipeWire moves the stream along with the player.
        lines = self.s.log_messages(LOG)
        reopened = [m for m in lines if m.startswith(
            f"[process-audio] MIX_SESSIONS: источник pacat (pid={chosen.pid}) — сервер закрыл его поток записи, "
            "сессия жива (кадров отдал ")]
        added = [m for m in lines
                 if m.startswith(f"[process-audio] MIX_SESSIONS: источник добавлен pacat (pid={chosen.pid})")]
        self.assertFalse([m for m in lines if "убран" in m and f"pid={chosen.pid}" in m])
        self.assertLessEqual(len(reopened), 1, reopened)
        self.assertEqual(len(added), 1 + len(reopened), added)
        self.assertEqual(len(reopened), 0 if self.monitor_follows_a_move else 1, lines)

    def test_pid_zero_is_refused(self):
        answer = self.start("zero", "start_process_capture", {"pid": 0})
        self.assertEqual(answer, {"ok": False, "error": "не выбран процесс для захвата звука"})

    def test_z_quit_during_a_capture_exits_with_status_0(self):
        chosen = self.play(700)
        self.assertTrue(self.start("quit", "start_process_capture", {"pid": chosen.pid})["ok"])
        self.wait_bytes("quit", 0.5)
        shell = self.s.shell
        self.s.quit_from_tray()
        self.assertEqual(shell.wait(15), 0)
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == "[process-audio] stop_capture: поток захвата завершён"))


# Starts start_system_capture without waiting for it (with TWICE, after a
# first start that was waited for, so the second one has to stop the first),
# then times consecutive host:window_state round trips until the capture's
# channel brings its error; answers the wall-clock time a run of RUN round
# trips that each came back within 50 ms was complete, every round trip's
# time, the start's answer and the channels' messages.
UNANSWERED_START_JS = """
const RUN = 10;
const record = (into) => new window.halvex.Channel((m) => into.push(m instanceof ArrayBuffer ? "bytes" : m));
const first = [], messages = [];
if (TWICE) await hx.invoke("start_system_capture", { onData: record(first) });
window.hxHungStart = null;
hx.invoke("start_system_capture", { onData: record(messages) })
  .then((v) => { window.hxHungStart = { value: v }; }, (e) => { window.hxHungStart = { rejected: String(e) }; });
const trips = [];
let run = 0, ranAt = null;
const start = performance.now();
while (!messages.some((m) => m && m.type === "error") && performance.now() - start < 30000) {
  const t0 = performance.now();
  await hx.invoke("host:window_state", {});
  const ms = performance.now() - t0;
  trips.push(Math.round(ms));
  run = ms < 50 ? run + 1 : 0;
  if (run >= RUN && ranAt === null) ranAt = performance.timeOrigin + performance.now();
}
return { ranAt, answer: window.hxHungStart, first, messages, trips };
"""


class AudioCaptureWithoutAnswerTest(ShellTestCase):
    """A sound server that takes the connection and never says a word."""

    def setUp(self) -> None:
        folder = Path(tempfile.mkdtemp(prefix="hx-e2e-mute-"))
        self.addCleanup(shutil.rmtree, folder, True)
        # Listening without ever accepting: the client's connect succeeds
        # from the backlog and its handshake waits for ever.
        self.silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.silent.bind(str(folder / "native"))
        self.silent.listen(16)
        self.addCleanup(self.silent.close)
        self.s.start()
        self.s.stop_shell()
        previous = self.s.env.get("PULSE_SERVER")
        self.s.env["PULSE_SERVER"] = f"unix:{folder / 'native'}"
        self.addCleanup(self._restore, previous)
        super().setUp()

    def _restore(self, previous: str | None) -> None:
        self.s.stop_shell()
        if previous is None:
            self.s.env.pop("PULSE_SERVER", None)
        else:
            self.s.env["PULSE_SERVER"] = previous

    def stamped_lines(self, prefix: str) -> list[int]:
        """The log's millisecond stamps of the lines whose message starts so."""
        path = self.s.log_dir / LOG
        stamps = []
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            stamp, _, message = line.partition("] ")
            if message.startswith(prefix):
                stamps.append(int(stamp.lstrip("[")))
        return stamps

    def hung_start(self, twice: bool) -> dict:
        result = self.s.js(f"const TWICE = {'true' if twice else 'false'};" + UNANSWERED_START_JS, timeout_s=90)
        trips = result["trips"]
        sys.stderr.write(f"{len(trips)} window_state round trips, the longest {max(trips)} ms, the first "
                         f"{trips[:5]} ms\n")
        shown = {k: v for k, v in result.items() if k != "trips"}
        self.assertIsNotNone(result["ranAt"], shown)
        # No answer waited for the server: a frozen main thread shows as one
        # round trip of about the server's two-second time-out.
        self.assertLess(max(trips), 1000, shown)
        # The Part's answer: null once the capture's thread runs; the
        # server's silence reaches the page on the channel.
        self.assertEqual(result["answer"], {"value": None}, shown)
        self.assertEqual(result["messages"], [FORMAT, {"message": TIMEOUT, "type": "error"}], shown)
        return result

    def test_the_window_answers_while_the_system_capture_waits_for_the_server(self):
        result = self.hung_start(twice=False)
        # The run of prompt answers was complete while the session list still
        # waited for the server (it logs its request line only after that
        # wait), not only once the wait was over.
        asked = self.s.wait_log(LOG, lambda m: m.startswith(
            "[process-audio] start_system_capture: запрос системного звука"))
        self.assertTrue(asked)
        stamps = self.stamped_lines("[process-audio] start_system_capture: запрос системного звука")
        self.assertLess(result["ranAt"], stamps[-1], (result["ranAt"], stamps))
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == (
            f"[process-audio] захват система+исключение остановлен: {TIMEOUT}")))

    def test_a_second_start_stops_a_first_that_still_waits_for_the_server(self):
        result = self.hung_start(twice=True)
        # The first capture was stopped before it had anything to say.
        self.assertEqual(result["first"], [])
        stops = [m for m in self.s.log_messages(LOG) if m.startswith("[process-audio] stop_capture: ")]
        self.assertEqual(stops[-2:], ["[process-audio] stop_capture: останавливаем захват",
                                      "[process-audio] stop_capture: поток захвата завершён"])


@unittest.skipUnless(pipewire_server.available(), "PipeWire is not installed")
class AudioCaptureOnPipeWireTest(pipewire_server.OnPipeWire, AudioCaptureTest):
    """The same checks against PipeWire's pulse server, which many desktops
    run in place of PulseAudio."""

    monitor_follows_a_move = True


if __name__ == "__main__":
    unittest.main()
