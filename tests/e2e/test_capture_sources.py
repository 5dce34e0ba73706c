"""The source list on a real X desktop: solid-colour test windows are listed
with their facts and a preview of their colour, a minimized one with its
icon, tool and transient windows and the shell's own windows are left out,
and the screen comes first."""

import base64
import os
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from hxe2e import ShellTestCase, find_helper

MINIMIZED_NOTE = "источник свёрнут — изображение появится после разворота окна"
FORGED_PIECE = "Подделка hx\n[1] [capture-sources] поддельная строка "


def decode(data_url: str, prefix: str) -> bytes:
    assert data_url.startswith(prefix), data_url[:40]
    return base64.b64decode(data_url[len(prefix):])


def image_facts(data: bytes, suffix: str) -> tuple[int, int, tuple[int, int, int]]:
    """Width, height and the centre pixel's (R, G, B), read by ImageMagick."""
    with tempfile.NamedTemporaryFile(suffix=suffix) as f:
        f.write(data)
        f.flush()
        size = subprocess.run(["convert", f.name, "-format", "%w %h", "info:"], capture_output=True, text=True,
                              check=True).stdout.split()
        w, h = int(size[0]), int(size[1])
        rgb = subprocess.run(["convert", f.name, "-crop", f"1x1+{w // 2}+{h // 2}", "-depth", "8",
                              "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                             capture_output=True, text=True, check=True).stdout.split()
        return w, h, (int(rgb[0]), int(rgb[1]), int(rgb[2]))


def close_to(rgb: tuple[int, int, int], expected: tuple[int, int, int], tolerance: int = 24) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


class CaptureSourcesTest(ShellTestCase):
    windows: dict[str, tuple[subprocess.Popen, int]] = {}

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.helper = find_helper("hx_solid_window")
        if cls.helper is None:
            raise unittest.SkipTest("hx_solid_window is not built")
        cls.windows = {}
        cls.open("red", "--title", "Красное окно hx", "--color", "ff0000", "--size", "400x300", "--class", "HxRed")
        cls.open("green", "--title", "Зелёное\tокно hx", "--color", "00ff00", "--size", "300x200", "--animate")
        cls.open("minimized", "--title", "Свёрнутое окно hx", "--color", "808080", "--size", "240x160",
                 "--icon", "0000ff", "--iconify")
        cls.open("anonymous", "--title", "Без процесса hx", "--no-pid", "--iconify")
        cls.open("utility", "--title", "Панель hx", "--type", "utility", "--color", "ffff00")
        cls.open("transient", "--title", "Диалог hx", "--transient-for", str(cls.windows["red"][1]),
                 "--color", "00ffff")
        # A title of over 256 KiB whose every piece tries to start a log line of
        # its own; as a transient window it is logged when it is left out.
        cls.open("forged", "--title", FORGED_PIECE, "--title-repeat", "4000",
                 "--transient-for", str(cls.windows["red"][1]))
        # Icons as other programs may set them: a 4096×4096 image before a
        # small one, and a program with only a large one.
        cls.open("huge-icon", "--title", "Огромная иконка hx", "--class", "HxHugeIcon", "--icon", "ff00ff",
                 "--icon-sizes", "4096x4096,16x16", "--iconify")
        cls.open("large-icon", "--title", "Большая иконка hx", "--class", "HxLargeIcon", "--icon", "00ff00",
                 "--icon-sizes", "512x512", "--iconify")
        # Programs of one executable: another class has its own icon, and a
        # window without a usable icon does not leave its class without one.
        # (The window manager gives a window without any icon a default one
        # of its own, so the unusable icon is one too large to read.)
        cls.open("other-class", "--title", "Другая программа hx", "--class", "HxOther", "--icon", "ff0000",
                 "--iconify")
        cls.open("iconless", "--title", "А без годной иконки hx", "--class", "HxShared", "--icon", "0000ff",
                 "--icon-sizes", "2048x2048", "--iconify")
        cls.open("iconed", "--title", "Б с иконкой hx", "--class", "HxShared", "--icon", "00ffff", "--iconify")

    @classmethod
    def open(cls, name: str, *args: str) -> None:
        proc = subprocess.Popen([str(cls.helper), *args], env=cls.s.env, stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        if not line.strip():
            proc.kill()
            raise AssertionError(f"hx_solid_window {name} printed no window id")
        cls.windows[name] = (proc, int(line))

    @classmethod
    def tearDownClass(cls) -> None:
        for proc, _ in cls.windows.values():
            proc.send_signal(signal.SIGTERM)
        for proc, _ in cls.windows.values():
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def listing(self) -> list[dict]:
        started = time.monotonic()
        answer = self.s.invoke("list_capture_sources")
        elapsed_ms = (time.monotonic() - started) * 1000
        self.assertTrue(answer.ok, str(answer))
        print(f"\nlist_capture_sources: {len(answer.value)} records in {elapsed_ms:.0f} ms", flush=True)
        return answer.value

    def by_id(self, records: list[dict]) -> dict[str, dict]:
        return {r["id"]: r for r in records}

    def test_windows_listed_with_facts_and_previews(self):
        records = self.by_id(self.listing())
        cases = [("red", "Красное окно hx", (400, 300), (255, 0, 0), (320, 240)),
                 ("green", "Зелёное окно hx", (300, 200), (0, 255, 0), (300, 200))]
        for name, title, size, colour, preview_size in cases:
            with self.subTest(window=name):
                proc, xid = self.windows[name]
                record = records.get(f"window:{xid}")
                self.assertIsNotNone(record, f"{name} is not listed")
                self.assertEqual(list(record), ["id", "kind", "title", "app_name", "pid", "width", "height", "preview",
                                                "preview_placeholder", "preview_error", "minimized", "icon"])
                self.assertEqual(record["kind"], "window")
                self.assertEqual(record["title"], title)
                self.assertEqual(record["app_name"], "hx_solid_window")
                self.assertEqual(record["pid"], proc.pid)
                self.assertEqual((record["width"], record["height"]), size)
                self.assertFalse(record["minimized"])
                self.assertFalse(record["preview_placeholder"])
                self.assertIsNone(record["preview_error"])
                self.assertEqual(record["icon"], "")
                w, h, rgb = image_facts(decode(record["preview"], "data:image/jpeg;base64,"), ".jpg")
                self.assertEqual((w, h), preview_size)
                self.assertTrue(close_to(rgb, colour), f"centre {rgb}, expected {colour}")

    def test_minimized_window_gets_its_icon(self):
        records = self.by_id(self.listing())
        proc, xid = self.windows["minimized"]
        record = records.get(f"window:{xid}")
        self.assertIsNotNone(record, "the minimized window is not listed")
        self.assertTrue(record["minimized"])
        self.assertEqual((record["width"], record["height"]), (240, 160))
        self.assertEqual(record["preview"], "")
        self.assertTrue(record["preview_placeholder"])
        self.assertEqual(record["preview_error"], MINIMIZED_NOTE)
        w, h, rgb = image_facts(decode(record["icon"], "data:image/png;base64,"), ".png")
        self.assertEqual((w, h), (64, 64), "the largest icon wins")
        self.assertTrue(close_to(rgb, (0, 0, 255), 0), rgb)

    def test_minimized_window_without_process_says_why_it_has_no_icon(self):
        records = self.by_id(self.listing())
        record = records.get(f"window:{self.windows['anonymous'][1]}")
        self.assertIsNotNone(record, "the window without _NET_WM_PID is not listed")
        self.assertEqual((record["pid"], record["app_name"], record["icon"]), (0, "", ""))
        self.assertEqual(record["preview_error"], f"{MINIMIZED_NOTE}. Иконку приложения получить не удалось: "
                                                  "у источника не известен процесс (PID 0) — иконку взять неоткуда")

    def test_tool_transient_and_own_windows_left_out(self):
        records = self.listing()
        ids = {r["id"] for r in records}
        self.assertNotIn(f"window:{self.windows['utility'][1]}", ids)
        self.assertNotIn(f"window:{self.windows['transient'][1]}", ids)
        self.assertFalse([r for r in records if r["pid"] == self.s.shell.pid], "the shell's own window is listed")
        owned = self.s.wait_log("screen-capture.log", lambda m: m.startswith(
            "[capture-sources] внутреннее окно приложения пропущено (внутреннее окно приложения (владелец — другое "
            f"окно)): hwnd={self.windows['transient'][1]} "))
        self.assertTrue(owned, "the transient window's line is missing")
        summary = self.s.wait_log("screen-capture.log", lambda m: m.startswith("[capture-sources] источников: "))
        self.assertTrue(summary)

    def test_outside_title_stays_in_one_bounded_log_line(self):
        self.listing()
        xid = self.windows["forged"][1]
        lines = self.s.wait_log("screen-capture.log", lambda m: m.startswith(
            "[capture-sources] внутреннее окно приложения пропущено (") and f"hwnd={xid} " in m)
        self.assertTrue(lines, "the forged window's line is missing")
        line = lines[-1]
        self.assertIn('title="Подделка hx\\n[1] [capture-sources] поддельная строка Подделка hx\\n', line)
        self.assertTrue(line.endswith('…"'), line[-40:])
        self.assertLess(len(line.encode()), 4096)
        forged = [m for m in self.s.log_messages("screen-capture.log")
                  if m.startswith("[capture-sources] поддельная строка")]
        self.assertEqual(forged, [], "a title started a log line of its own")

    def test_icons_are_bounded_and_belong_to_their_program(self):
        records = self.by_id(self.listing())
        cases = [("huge-icon", (16, 16), (255, 0, 255)),
                 ("large-icon", (256, 256), (0, 255, 0)),
                 ("other-class", (64, 64), (255, 0, 0)),
                 ("minimized", (64, 64), (0, 0, 255)),
                 ("iconed", (64, 64), (0, 255, 255))]
        for name, size, colour in cases:
            with self.subTest(window=name):
                record = records.get(f"window:{self.windows[name][1]}")
                self.assertIsNotNone(record, f"{name} is not listed")
                self.assertEqual(record["preview_error"], MINIMIZED_NOTE)
                w, h, rgb = image_facts(decode(record["icon"], "data:image/png;base64,"), ".png")
                self.assertEqual((w, h), size)
                self.assertTrue(close_to(rgb, colour, 0), rgb)
        iconless = records.get(f"window:{self.windows['iconless'][1]}")
        self.assertIsNotNone(iconless)
        self.assertEqual(iconless["icon"], "")
        self.assertTrue(iconless["preview_error"].startswith(f"{MINIMIZED_NOTE}. Иконку приложения получить не "
                                                             "удалось: "), iconless["preview_error"])

    def test_screen_first_with_preview(self):
        records = self.listing()
        screen = records[0]
        self.assertEqual(screen["id"], "screen:0")
        self.assertEqual(screen["kind"], "screen")
        self.assertEqual(screen["title"], "Экран 1 (1600×1000, основной)")
        self.assertEqual((screen["width"], screen["height"], screen["pid"], screen["app_name"]), (1600, 1000, 0, ""))
        self.assertFalse(screen["preview_placeholder"])
        self.assertFalse(screen["minimized"])
        w, h, _ = image_facts(decode(screen["preview"], "data:image/jpeg;base64,"), ".jpg")
        self.assertEqual((w, h), (320, 200))
        kinds = [r["kind"] for r in records]
        self.assertEqual(kinds, sorted(kinds, key=lambda k: k != "screen"), "screens come first")


if __name__ == "__main__":
    unittest.main()
