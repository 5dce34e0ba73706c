"""The capture self-test end to end against a real PulseAudio: each mode
records what it should (players outside the shell, told apart by
frequency) and never the page's own sound, the WAV file holds what was
measured, silence measures as nothing, and the recording time is kept even
when the file cannot be written."""

import array
import json
import os
import stat
import sys
import time
import unittest
import wave
from pathlib import Path

import pipewire_server
from pulse_players import PAGE_HZ, PulseTestCase, tone_level

LOG = "screen-capture.log"
KEYS = ["mode", "target_pid", "wav_path", "seconds", "sample_rate", "channels", "frames", "rms_dbfs", "tone_hz",
        "tone_dbfs", "tone_detected", "excluded_pids", "sessions", "leaked_webview2_pids"]


class AudioSelfTestTest(PulseTestCase):
    # ------------------------------------------------------------ helpers
    def wav_path(self, name: str) -> Path:
        # Named per class as well: the checks find their log lines by path.
        return self.s.root / "out" / f"selftest-{type(self).__name__}-{name}.wav"

    def diagnose(self, args: dict) -> dict:
        answer = self.s.invoke("diagnose_system_capture", args, timeout_s=90)
        self.assertTrue(answer.ok, str(answer))
        report = answer.value
        self.assertEqual(list(report), KEYS)
        sys.stderr.write(f"{report['mode']} toneHz={report['tone_hz']}: {report['frames']} frames, "
                         f"rms {report['rms_dbfs']}, tone {report['tone_dbfs']}\n")
        return report

    def read_wav(self, path: Path) -> tuple[int, array.array]:
        """The frame count and the mono sequence (pairs averaged)."""
        with wave.open(str(path), "rb") as wav:
            self.assertEqual((wav.getnchannels(), wav.getsampwidth(), wav.getframerate()), (2, 2, 48000))
            frames = wav.getnframes()
            raw = wav.readframes(frames)
        samples = array.array("h")
        samples.frombytes(raw)
        mono = array.array("d", ((samples[i] + samples[i + 1]) / 2 / 32767 for i in range(0, len(samples) - 1, 2)))
        return frames, mono

    def assert_tone(self, report: dict, detected: bool) -> None:
        self.assertEqual(report["tone_detected"], detected, json.dumps(report))
        if detected:
            self.assertGreater(report["tone_dbfs"], -30)
        else:
            self.assertTrue(report["tone_dbfs"] is None or report["tone_dbfs"] < -60, json.dumps(report))

    def own_pid(self) -> int:
        return self.s.shell.pid

    # -------------------------------------------------------------- tests
    def test_include_records_the_chosen_player_and_not_another(self):
        chosen = self.play(700)
        self.play(1300)
        path = self.wav_path("include")
        # The first sound of a monitor stream comes about 1.5 s after it opens.
        report = self.diagnose({"pid": chosen.pid, "path": str(path), "seconds": 5, "toneHz": 700})
        self.assertEqual((report["mode"], report["target_pid"], report["wav_path"]), ("INCLUDE", chosen.pid, str(path)))
        self.assertEqual((report["sample_rate"], report["channels"]), (48000, 2))
        self.assertEqual(report["seconds"], report["frames"] / 48000)
        self.assertGreater(report["frames"], 48000 * 5 * 0.5)
        self.assert_tone(report, True)
        self.assertIn(self.own_pid(), report["excluded_pids"])
        self.assertEqual(report["excluded_pids"], sorted(set(report["excluded_pids"])))
        players = [s for s in report["sessions"] if s["pid"] in (p.pid for p in self.players)]
        self.assertEqual(len(players), 2, report["sessions"])
        self.assertTrue(all(list(s) == ["pid", "name", "excluded"] and s["excluded"] is False for s in players))

        frames, mono = self.read_wav(path)
        self.assertEqual(frames, report["frames"])
        self.assertEqual(path.stat().st_size, 44 + frames * 4)
        self.assertGreater(tone_level(mono, 700), 0.03)
        self.assertLess(tone_level(mono, 1300), 0.001)

        started = self.s.wait_log(LOG, lambda m: m == (
            f"[process-audio] diagnose_capture: режим=INCLUDE целевой pid={chosen.pid}, 5.0 с, тон 700 Гц, "
            f"WAV «{path}»"))
        self.assertTrue(started)
        summary = self.s.wait_log(LOG, lambda m: m.startswith(
            f"[process-audio] diagnose_capture ИТОГ: режим=INCLUDE pid={chosen.pid} кадров={report['frames']} ("))
        self.assertTrue(summary and summary[-1].endswith(f"тон найден=ДА (порог -60 dBFS), WAV «{path}»"), summary)

    def test_mix_and_exclude_hear_outside_players_and_not_the_page(self):
        self.assertEqual(self.play_page_tone(), "playing")
        self.s._wait(lambda: self.sink_input_count() >= 1, 10, "the page's sink input")
        self.play(1000)
        # Each mode twice: the outside tone is there, the page's is not. Two
        # diagnoses run at once each time.
        for mode, extra in (("MIX_SESSIONS", {"mix": True}), ("EXCLUDE", {"pid": 0})):
            paths = [self.wav_path(f"{mode}-{hz}") for hz in (1000, PAGE_HZ)]
            calls = [{**extra, "path": str(p), "seconds": 4, "toneHz": hz} for p, hz in zip(paths, (1000, PAGE_HZ))]
            began = time.monotonic()
            answers = self.s.js(
                "return await Promise.all(" + json.dumps(calls) + ".map((a) => hx.invoke('diagnose_system_capture', a)"
                ".then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }))));", timeout_s=90)
            took = time.monotonic() - began
            self.assertTrue(all(a["ok"] for a in answers), answers)
            outside, page = (a["value"] for a in answers)
            sys.stderr.write(f"{mode}: two at once took {took:.1f} s; {outside['frames']} and {page['frames']} frames; "
                             f"1000 Hz {outside['tone_dbfs']}, page {page['tone_dbfs']}\n")
            # Both recordings began before either ended: they overlapped,
            # whatever the machine's load did to the wall time.
            lines = [m for m in self.s.log_messages(LOG) if any(f"WAV «{p}»" in m for p in paths)]
            began_at = [i for i, m in enumerate(lines) if "diagnose_capture: режим=" in m]
            ended_at = [i for i, m in enumerate(lines) if "diagnose_capture ИТОГ:" in m]
            self.assertEqual((len(began_at), len(ended_at)), (2, 2), lines)
            self.assertLess(max(began_at), min(ended_at), lines)
            for report in (outside, page):
                self.assertEqual(list(report), KEYS)
                self.assertEqual((report["mode"], report["target_pid"]), (mode, self.own_pid()))
            self.assert_tone(outside, True)
            self.assert_tone(page, False)
            _, mono = self.read_wav(paths[1])
            self.assertLess(tone_level(mono, PAGE_HZ), 0.001)
            self.assertGreater(tone_level(mono, 1000), 0.03)
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == (
            f"[process-audio] системный захват: исключаем дерево pid={self.own_pid()} (наш pid={self.own_pid()}), "
            "попытка 1")))

    def test_a_short_test_of_a_steady_tone_records_all_of_it(self):
        # The player is well into its tone before each test: the server has
        # rendered ahead what a newly joined stream never gets.
        chosen = self.play(1000)
        time.sleep(2.5)
        for extra, seconds in (({"pid": chosen.pid}, 1), ({"pid": chosen.pid}, 2), ({"mix": True}, 1),
                               ({"mix": True}, 2)):
            with self.subTest(extra=extra, seconds=seconds):
                path = self.wav_path(f"steady-{'pid' if 'pid' in extra else 'mix'}-{seconds}")
                report = self.diagnose({**extra, "path": str(path), "seconds": seconds})
                self.assert_tone(report, True)
                self.assertLessEqual(abs(report["seconds"] - seconds), 0.05, json.dumps(report))
                frames, mono = self.read_wav(path)
                self.assertEqual(frames, report["frames"])
                # The tone all through, not silence with the tone at its end.
                quarter = len(mono) // 4
                for part in range(4):
                    self.assertGreater(tone_level(mono[part * quarter:(part + 1) * quarter], 1000), 0.2, part)

    def test_a_live_capture_keeps_running_beside_it(self):
        chosen = self.play(700)
        self.addCleanup(lambda: self.s.shell_alive() and self.s.invoke("stop_process_capture", {}, timeout_s=30))
        self.assertTrue(self.s.invoke("start_system_capture", {"onData": "$channel:live"}, timeout_s=30).ok)
        stops = [m for m in self.s.log_messages(LOG) if "stop_capture" in m]
        report = self.diagnose({"pid": chosen.pid, "path": str(self.wav_path("beside")), "seconds": 5,
                                "toneHz": 700})
        self.assert_tone(report, True)
        self.assertEqual([m for m in self.s.log_messages(LOG) if "stop_capture" in m], stops)
        # The live capture was still running: its stop finds it.
        self.assertTrue(self.s.invoke("stop_process_capture", {}, timeout_s=30).ok)
        self.assertEqual([m for m in self.s.log_messages(LOG) if "stop_capture" in m][len(stops):], [
            "[process-audio] stop_capture: останавливаем захват",
            "[process-audio] stop_capture: поток захвата завершён"])

    def test_silence_measures_as_nothing(self):
        path = self.wav_path("silence")
        report = self.diagnose({"path": str(path), "seconds": 1})
        self.assertEqual((report["mode"], report["tone_hz"]), ("EXCLUDE", 1000))
        self.assertIsNone(report["rms_dbfs"])
        self.assertIsNone(report["tone_dbfs"])
        self.assertFalse(report["tone_detected"])
        frames, _ = self.read_wav(path)
        self.assertEqual(frames, report["frames"])
        summary = self.s.wait_log(LOG, lambda m: m.startswith("[process-audio] diagnose_capture ИТОГ: режим=EXCLUDE "))
        self.assertTrue(summary)
        self.assertIn(", RMS=-inf dBFS, тон 1000 Гц = -inf dBFS, тон найден=НЕТ (порог -60 dBFS), ", summary[-1])
        # Nothing played, so nothing was recorded; the warning says so.
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == (
            f"[process-audio] diagnose_capture: ВНИМАНИЕ — записано {report['seconds']:.1f} с вместо ~1.0 с: звук шёл "
            "не всё время записи (источники появились позже, молчали на паузе или их не было), замер тона "
            "недостоверен")))

    def test_a_missing_folder_fails_after_the_recording(self):
        path = self.s.root / "out" / "no-such-folder" / "x.wav"
        began = time.monotonic()
        answer = self.s.invoke("diagnose_system_capture", {"mix": True, "path": str(path), "seconds": 1.5},
                               timeout_s=60)
        took = time.monotonic() - began
        self.assertFalse(answer.ok)
        self.assertEqual(answer.error, f"не удалось записать WAV «{path}»: No such file or directory")
        self.assertGreaterEqual(took, 1.5)

    def test_only_a_wav_file_is_written_and_refusals_come_before_the_recording(self):
        out = self.s.root / "out" / f"targets-{type(self).__name__}"
        out.mkdir()
        victim = out / "profile"
        victim.write_text("export PATH\n")
        fifo = out / "fifo.wav"
        os.mkfifo(fifo)
        folder = out / "folder.wav"
        folder.mkdir()
        (out / "link.wav").symlink_to(victim)
        (out / "null.wav").symlink_to("/dev/null")
        link, special = "это символическая ссылка, по ссылкам запись не ведётся", \
            "это не обычный файл (канал, устройство или сокет)"
        cases = [
            (str(fifo), special),
            (str(folder), "это папка, а не файл"),
            (str(out / "link.wav"), link),
            (str(out / "null.wav"), link),
            ("/dev/null", "имя файла должно оканчиваться на .wav"),
            (str(victim), "имя файла должно оканчиваться на .wav"),
            # JSON carries the NUL to the shell whole; it must not cut the
            # name to "cut.wav".
            (str(out / "cut.wav") + "\0.sh", "путь содержит нулевой символ"),
            (str(out / "a\nb.wav"), "путь содержит управляющий символ"),
        ]
        began = time.monotonic()
        for path, reason in cases:
            # A minute asked for: an answer well before it was never a recording.
            answer = self.s.invoke("diagnose_system_capture", {"mix": True, "path": path, "seconds": 60},
                                   timeout_s=30)
            shown = path.replace("\0", "\\x00").replace("\n", "\\x0A")
            self.assertEqual((answer.ok, answer.error), (False, f"не удалось записать WAV «{shown}»: {reason}"))
        sys.stderr.write(f"{len(cases)} refused targets answered in {time.monotonic() - began:.2f} s\n")
        self.assertFalse([m for m in self.s.log_messages(LOG) if str(out) in m and "diagnose_capture" in m])
        self.assertEqual(victim.read_text(), "export PATH\n")
        self.assertEqual(sorted(p.name for p in out.iterdir()),
                         ["fifo.wav", "folder.wav", "link.wav", "null.wav", "profile"])
        self.assertEqual(list(folder.iterdir()), [])

    def test_a_recording_is_private_and_replaces_the_old_one_whole(self):
        fresh, old = self.wav_path("fresh"), self.wav_path("old")
        old.write_bytes(b"an older recording")
        old.chmod(0o644)
        kept = old.with_name(old.name + ".hardlink")
        os.link(old, kept)
        for path in (fresh, old):
            report = self.diagnose({"mix": True, "path": str(path), "seconds": 0.5})
            frames, _ = self.read_wav(path)
            self.assertEqual(frames, report["frames"])
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600, path)
        # Replaced by a new file, not written into: the other name of the old
        # file still holds the old bytes.
        self.assertEqual(kept.read_bytes(), b"an older recording")
        self.assertFalse([p.name for p in old.parent.iterdir() if p.name.startswith(".hx-wav-")])

    def test_seconds_are_clamped(self):
        self.play(1000)
        path = self.wav_path("short")
        began = time.monotonic()
        report = self.diagnose({"mix": True, "path": str(path), "seconds": 0.1})
        took = time.monotonic() - began
        self.assertGreaterEqual(took, 0.5)
        sys.stderr.write(f"0.1 s asked: answered after {took:.2f} s\n")
        # Half a second of sound, not the 0.1 asked for, and not longer. The
        # window opens at the first sound, which a server that rendered ahead
        # before the capture joined hands over up to 2.5 s late.
        self.assertLess(took, 2.5 + 2.5)
        self.assertEqual(report["frames"], 24000)
        self.assertTrue(self.s.wait_log(LOG, lambda m: m == (
            f"[process-audio] diagnose_capture: режим=MIX_SESSIONS целевой pid={self.own_pid()}, 0.5 с, тон 1000 Гц, "
            f"WAV «{path}»")))


@unittest.skipUnless(pipewire_server.available(), "PipeWire is not installed")
class AudioSelfTestOnPipeWireTest(pipewire_server.OnPipeWire, AudioSelfTestTest):
    """The self-test against PipeWire's pulse server."""


if __name__ == "__main__":
    unittest.main()
