"""Screen and window shares end to end: the channel's messages, their rate
and size, a resize, a window that goes away, stop and quit."""

import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

from hxe2e import ShellTestCase, find_helper

SOLID = find_helper("hx_solid_window")

# A recording channel that keeps, for each message, its arrival time and
# what it is: JSON as given, a JPEG as its decoded size; the last image is
# kept for a pixel probe.
RECORDER = """
if (!window.__vc) {
  window.__vc = {
    recs: {},
    make(name) {
      const rec = (this.recs[name] = { messages: [], last: null, pending: 0 });
      return new window.halvex.Channel((m) => {
        const t = performance.now();
        if (m instanceof ArrayBuffer || ArrayBuffer.isView(m)) {
          const entry = { kind: "jpeg", t, bytes: m.byteLength, width: 0, height: 0 };
          rec.messages.push(entry);
          rec.last = m;
          rec.pending++;
          createImageBitmap(new Blob([m], { type: "image/jpeg" }))
            .then((b) => { entry.width = b.width; entry.height = b.height; b.close(); })
            .catch((e) => { entry.error = String(e); })
            .finally(() => { rec.pending--; });
        } else {
          rec.messages.push({ kind: "json", t, value: m });
        }
      });
    },
    async centre(name) {
      const rec = this.recs[name];
      const b = await createImageBitmap(new Blob([rec.last], { type: "image/jpeg" }));
      const c = new OffscreenCanvas(b.width, b.height);
      const g = c.getContext("2d");
      g.drawImage(b, 0, 0);
      const p = g.getImageData(Math.floor(b.width / 2), Math.floor(b.height / 2), 1, 1).data;
      return [p[0], p[1], p[2]];
    },
    // The box around the pixels of the last image that differ from `rgb`
    // by more than `tolerance` in a channel, inside [x0, x1) × [y0, y1):
    // [left, top, right, bottom, count], or null when there are none.
    async unlike(name, rgb, tolerance, x0, y0, x1, y1) {
      const rec = this.recs[name];
      const b = await createImageBitmap(new Blob([rec.last], { type: "image/jpeg" }));
      const c = new OffscreenCanvas(b.width, b.height);
      const g = c.getContext("2d");
      g.drawImage(b, 0, 0);
      const d = g.getImageData(0, 0, b.width, b.height).data;
      let box = null;
      for (let y = Math.max(0, y0); y < Math.min(b.height, y1); y++) {
        for (let x = Math.max(0, x0); x < Math.min(b.width, x1); x++) {
          const i = (y * b.width + x) * 4;
          if (Math.abs(d[i] - rgb[0]) > tolerance || Math.abs(d[i + 1] - rgb[1]) > tolerance ||
              Math.abs(d[i + 2] - rgb[2]) > tolerance) {
            if (!box) box = [x, y, x, y, 0];
            box[0] = Math.min(box[0], x); box[1] = Math.min(box[1], y);
            box[2] = Math.max(box[2], x); box[3] = Math.max(box[3], y); box[4]++;
          }
        }
      }
      return box;
    },
  };
}
"""


class VideoCaptureTest(ShellTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.windows: list[subprocess.Popen] = []
        self.s.js(RECORDER + "return null;")
        self.addCleanup(self._cleanup)

    def _cleanup(self) -> None:
        if self.s.shell_alive():
            self.s.invoke("stop_video_capture", {}, timeout_s=30)
        for p in self.windows:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()

    # ------------------------------------------------------------ helpers
    def solid_window(self, *args: str) -> tuple[subprocess.Popen, int]:
        if SOLID is None:
            self.skipTest("hx_solid_window is not built")
        p = subprocess.Popen([str(SOLID), *args], stdout=subprocess.PIPE, env=self.s.env, text=True)
        self.windows.append(p)
        line = p.stdout.readline().strip()
        self.assertTrue(line.isdigit(), f"hx_solid_window printed {line!r}")
        return p, int(line)

    def start(self, name: str, source: str, width: int, fps: int, quality: float = 0.6):
        code = ("try { return { ok: true, value: await hx.invoke('start_video_capture', "
                f"{{ sourceId: {source!r}, width: {width}, fps: {fps}, quality: {quality}, "
                f"onData: window.__vc.make({name!r}) }}) }}; }} catch (e) {{ return {{ ok: false, error: String(e) }}; }}")
        return self.s.js(code, timeout_s=30)

    def messages(self, name: str) -> list[dict]:
        return self.s.js(f"const r = window.__vc.recs[{name!r}]; "
                         "for (let i = 0; i < 100 && r.pending > 0; i++) await agent.sleep(20); "
                         "return r.messages;")

    def frames(self, name: str) -> list[dict]:
        return [m for m in self.messages(name) if m["kind"] == "jpeg"]

    def wait_frames(self, name: str, predicate, timeout_s: float = 10) -> list[dict]:
        deadline = time.monotonic() + timeout_s
        while True:
            frames = self.frames(name)
            if predicate(frames) or time.monotonic() > deadline:
                return frames
            time.sleep(0.2)

    def capture_threads(self) -> list[str]:
        pid = self.s.shell.pid
        names = []
        for task in Path(f"/proc/{pid}/task").iterdir():
            try:
                names.append((task / "comm").read_text().strip())
            except OSError:
                pass
        # The kernel keeps 15 bytes of a thread's name: "hx-capture-vide".
        return [n for n in names if n == "hx-capture-video"[:15]]

    def wait_no_capture_thread(self, timeout_s: float = 5) -> None:
        deadline = time.monotonic() + timeout_s
        while self.capture_threads() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.capture_threads(), [], "the capture thread is still there")

    def assert_rate(self, frames: list[dict], fps: int, since_ms: float) -> float:
        late = [f["t"] for f in frames if f["t"] >= since_ms]
        self.assertGreater(len(late), 2, "too few frames to measure a rate")
        rate = (len(late) - 1) / ((late[-1] - late[0]) / 1000.0)
        self.assertLessEqual(abs(rate - fps), fps * 0.2, f"{rate:.1f} frames per second instead of {fps}")
        return rate

    # -------------------------------------------------------------- tests
    def test_supported(self):
        self.assertEqual(self.s.invoke("video_capture_supported", {}, timeout_s=30).value, True)

    def test_screen_share_sends_the_format_first_then_frames_at_the_rate_and_size(self):
        self.solid_window("--color", "c04020", "--size", "200x120", "--animate")
        answer = self.start("screen", "screen:0", 800, 10, 0.5)
        self.assertTrue(answer["ok"], answer)
        self.assertIsNone(answer["value"])
        time.sleep(4)
        messages = self.messages("screen")
        self.assertEqual(messages[0]["kind"], "json")
        self.assertEqual(messages[0]["value"], {"codec": "jpeg", "fps": 10, "height": 500, "quality": 0.5,
                                                "type": "video-format", "width": 800})
        frames = [m for m in messages[1:]]
        self.assertTrue(all(m["kind"] == "jpeg" for m in frames), messages[:3])
        self.assertTrue(all((f["width"], f["height"]) == (800, 500) for f in frames),
                        {(f["width"], f["height"]) for f in frames})
        self.assert_rate(frames, 10, frames[0]["t"] + 1000)
        self.assertTrue(self.s.invoke("stop_video_capture", {}, timeout_s=30).value)

    def test_window_share_shows_its_colour_and_follows_a_resize(self):
        p, xid = self.solid_window("--color", "20c060", "--size", "320x200", "--animate")
        answer = self.start("win", f"window:{xid}", 1920, 15)
        self.assertTrue(answer["ok"], answer)
        frames = self.wait_frames("win", lambda fs: len(fs) >= 20)
        self.assertTrue(frames and all((f["width"], f["height"]) == (320, 200) for f in frames),
                        {(f["width"], f["height"]) for f in frames})
        self.assert_rate(frames, 15, frames[0]["t"] + 300)
        r, g, b = self.s.js("return await window.__vc.centre('win');")
        for got, want in ((r, 0x20), (g, 0xC0), (b, 0x60)):
            self.assertLessEqual(abs(got - want), 12, f"centre pixel {(r, g, b)}")

        before = len(frames)
        p.send_signal(signal.SIGUSR1)
        frames = self.wait_frames("win", lambda fs: any((f["width"], f["height"]) == (640, 400) for f in fs))
        bigger = [f for f in frames[before:] if (f["width"], f["height"]) == (640, 400)]
        self.assertTrue(bigger, "no frame of the new size")
        # Once the new size comes, every later frame has it.
        first = frames.index(bigger[0])
        self.assertTrue(all((f["width"], f["height"]) == (640, 400) for f in frames[first:]))
        log = self.s.wait_log("screen-capture.log",
                              lambda m: m.startswith("[capture-video] размер источника изменился: 640×400"))
        self.assertIn("[capture-video] размер источника изменился: 640×400, кадр трансляции 640×400", log)
        json_messages = [m for m in self.messages("win") if m["kind"] == "json"]
        self.assertEqual(len(json_messages), 1, "a second format message")

    def window_geometry(self, xid: int) -> tuple[int, int, int, int, int]:
        """The window's inside on the root (x, y, width, height) and its X border."""
        info = self.s.x("xwininfo", "-id", str(xid))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]), int(values["Border width"]))

    def unlike(self, name: str, rgb: tuple[int, int, int], box: tuple[int, int, int, int], tolerance: int = 60):
        x0, y0, x1, y1 = box
        return self.s.js(f"return await window.__vc.unlike({name!r}, {list(rgb)}, {tolerance}, {x0}, {y0}, {x1}, {y1});")

    def test_a_window_with_an_x_border_sends_frames_of_its_inside(self):
        # Unmanaged, so the window manager's frame does not take the border away.
        p, xid = self.solid_window("--color", "20c060", "--size", "200x120", "--border", "4", "--animate",
                                   "--override-redirect")
        *_, border = self.window_geometry(xid)
        self.assertEqual(border, 4, "the window has no border: nothing to test")
        self.assertTrue(self.start("border", f"window:{xid}", 1920, 15, 0.9)["ok"])
        frames = self.wait_frames("border", lambda fs: len(fs) >= 5)
        self.assertGreaterEqual(len(frames), 5, "a bordered window sends no frames")
        self.assertEqual({(f["width"], f["height"]) for f in frames}, {(200, 120)})
        # The white border is not in the picture; the blinking corner is.
        self.assertIsNone(self.unlike("border", (0x20, 0xC0, 0x60), (20, 0, 200, 120)))
        self.assertNotIn("кадр не того размера пропущен",
                         " ".join(m for m in self.s.log_messages("screen-capture.log") if "border" in m))

    def test_the_pointer_is_in_the_picture_where_it_is(self):
        colour = (0x20, 0xC0, 0x60)
        p, xid = self.solid_window("--color", "20c060", "--size", "300x200")
        # Away from the screen's edges, where the tray and notifications stay
        # above every window and would stand in the screen's picture.
        self.s.x("xdotool", "windowmove", str(xid), "200", "200")
        self.s.x("xdotool", "windowraise", str(xid))
        self.s._wait(lambda: all(abs(v - 200) < 60 for v in self.window_geometry(xid)[:2]), 10,
                     "the test window at its place")
        x, y, w, h, _ = self.window_geometry(xid)
        inside = (x + 120, y + 80)
        self.s.x("xdotool", "mousemove", "--sync", str(inside[0]), str(inside[1]))

        def pointer_box(name: str, px: int, py: int, area: tuple[int, int, int, int]):
            # The window stands still: frames come from the pointer alone.
            deadline = time.monotonic() + 10
            while True:
                box = self.unlike(name, colour, area) if self.frames(name) else None
                if box and box[0] - 3 <= px <= box[2] + 3 and box[1] - 3 <= py <= box[3] + 3:
                    return box
                if time.monotonic() > deadline:
                    self.fail(f"no pointer at {(px, py)} in the {name} share: {box}")
                time.sleep(0.2)

        cases = [("pointer-screen", "screen:0", x, y), ("pointer-window", f"window:{xid}", 0, 0)]
        for name, source, left, top in cases:
            with self.subTest(source=source):
                self.s.x("xdotool", "mousemove", "--sync", str(inside[0]), str(inside[1]))
                self.assertTrue(self.start(name, source, 3840, 10, 0.9)["ok"])
                # The edges are left out: a window manager may draw a line there.
                area = (left + 2, top + 2, left + w - 2, top + h - 2)
                box = pointer_box(name, inside[0] - x + left, inside[1] - y + top, area)
                self.assertLessEqual(box[2] - box[0], 48, box)
                self.assertLessEqual(box[3] - box[1], 48, box)
                # Moved, it is drawn at its new place and no longer at the old one.
                moved = (inside[0] + 60, inside[1] + 50)
                self.s.x("xdotool", "mousemove", "--sync", str(moved[0]), str(moved[1]))
                box = pointer_box(name, moved[0] - x + left, moved[1] - y + top, area)
                self.assertGreater(box[1], inside[1] - y + top + 10, box)
                self.assertTrue(self.s.invoke("stop_video_capture", {}, timeout_s=30).value)

        # Outside the shared window the pointer is not in its picture.
        self.s.x("xdotool", "mousemove", "--sync", str(inside[0]), str(inside[1]))
        self.assertTrue(self.start("pointer-away", f"window:{xid}", 3840, 10, 0.9)["ok"])
        pointer_box("pointer-away", inside[0] - x, inside[1] - y, (2, 2, w - 2, h - 2))
        self.s.x("xdotool", "mousemove", "--sync", str(x + w + 100), str(y + h + 100))
        deadline = time.monotonic() + 10
        while self.unlike("pointer-away", colour, (2, 2, w - 2, h - 2)) is not None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertIsNone(self.unlike("pointer-away", colour, (2, 2, w - 2, h - 2)))

    def test_a_screen_follows_its_monitor_and_ends_when_it_goes(self):
        name = "HX-E2E-SIDE"
        self.addCleanup(lambda: self.s.x("xrandr", "--delmonitor", name, check=False))
        self.s.x("xrandr", "--setmonitor", name, "320/80x240/60+40+40", "none")
        self.solid_window("--color", "808080", "--size", "100x100", "--animate")
        listed = self.s.invoke("list_capture_sources", {}, timeout_s=60).value
        screens = [r for r in listed if r["kind"] == "screen" and (r["width"], r["height"]) == (320, 240)]
        self.assertEqual(len(screens), 1, [(r["id"], r["title"]) for r in listed if r["kind"] == "screen"])
        self.assertTrue(self.start("side", screens[0]["id"], 1920, 10)["ok"])
        frames = self.wait_frames("side", lambda fs: len(fs) >= 2)
        self.assertEqual((frames[0]["width"], frames[0]["height"]), (320, 240))

        # A monitor cannot be set again under its name while it exists: the
        # change is a removal and a new monitor of that name at once.
        self.s.x("xrandr", "--delmonitor", name, "--setmonitor", name, "400/100x300/75+40+40", "none")
        frames = self.wait_frames("side", lambda fs: (fs[-1]["width"], fs[-1]["height"]) == (400, 300))
        self.assertEqual((frames[-1]["width"], frames[-1]["height"]), (400, 300))
        self.s.wait_log("screen-capture.log",
                        lambda m: m == "[capture-video] размер источника изменился: 400×300, кадр трансляции 400×300")
        self.assertNotIn("error", [m.get("value", {}).get("type") for m in self.messages("side") if m["kind"] == "json"])

        self.s.x("xrandr", "--delmonitor", name)
        deadline = time.monotonic() + 10
        while self.messages("side")[-1]["kind"] != "json" and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.messages("side")[-1], {"kind": "json", "t": self.messages("side")[-1]["t"],
                                                     "value": {"message": "источник захвата закрылся — демонстрация "
                                                                          "остановлена", "type": "error"}})
        self.wait_no_capture_thread()

    def test_a_change_the_pacer_holds_back_still_arrives(self):
        # A still window at 1 frame per second: resized right after the
        # first frame, it changes once and then stands still; that change
        # must still come, when the next frame is due.
        p, xid = self.solid_window("--color", "a0a0ff", "--size", "120x80")
        self.assertTrue(self.start("held", f"window:{xid}", 1920, 1)["ok"])
        frames = self.wait_frames("held", lambda fs: len(fs) >= 1)
        self.assertEqual((frames[0]["width"], frames[0]["height"]), (120, 80))
        p.send_signal(signal.SIGUSR1)
        frames = self.wait_frames("held", lambda fs: any((f["width"], f["height"]) == (240, 160) for f in fs),
                                  timeout_s=6)
        self.assertIn((240, 160), [(f["width"], f["height"]) for f in frames])

    def test_minimising_the_window_logs_the_line_once_per_minimise(self):
        p, xid = self.solid_window("--color", "c0c040", "--size", "200x120", "--animate")
        line = "[capture-video] окно-источник свёрнуто: X11 не рисует свёрнутое окно"
        before = sum(1 for m in self.s.log_messages("screen-capture.log") if m.startswith(line))
        self.assertTrue(self.start("mini", f"window:{xid}", 1920, 10)["ok"])
        self.wait_frames("mini", lambda fs: len(fs) >= 3)

        def count() -> int:
            return sum(1 for m in self.s.log_messages("screen-capture.log") if m.startswith(line)) - before

        for round_ in (1, 2):
            self.s.x("xdotool", "windowminimize", str(xid))
            deadline = time.monotonic() + 10
            while count() < round_ and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(0.5)
            self.assertEqual(count(), round_)
            frozen = len(self.frames("mini"))
            time.sleep(0.5)
            self.assertEqual(len(self.frames("mini")), frozen, "frames while minimised")
            self.s.x("wmctrl", "-i", "-a", hex(xid))
            self.wait_frames("mini", lambda fs: len(fs) > frozen + 2)
            self.assertGreater(len(self.frames("mini")), frozen + 2, "no frames after restoring")
        self.assertEqual(count(), 2)

    def test_destroyed_window_ends_the_share_with_the_error_message(self):
        p, xid = self.solid_window("--color", "4040c0", "--size", "160x100", "--animate")
        self.assertTrue(self.start("gone", f"window:{xid}", 1920, 10)["ok"])
        self.wait_frames("gone", lambda fs: len(fs) >= 3)
        self.assertTrue(self.capture_threads(), "no hx-capture-video thread during the share")
        p.send_signal(signal.SIGTERM)
        p.wait(5)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            last = self.messages("gone")[-1]
            if last["kind"] == "json":
                break
            time.sleep(0.2)
        self.assertEqual(last["kind"], "json")
        self.assertEqual(last["value"]["type"], "error")
        self.assertIn(last["value"]["message"], ("окно-источник закрылось — демонстрация остановлена",
                                                 "источник захвата закрылся — демонстрация остановлена"))
        self.assertEqual(list(last["value"]), ["message", "type"])
        self.wait_no_capture_thread()
        self.assertIn(f"[capture-video] захват остановлен: {last['value']['message']}",
                      self.s.log_messages("screen-capture.log"))
        # The ended share is still in the slot until a stop takes it out.
        self.assertTrue(self.s.invoke("stop_video_capture", {}, timeout_s=30).value)
        self.assertFalse(self.s.invoke("stop_video_capture", {}, timeout_s=30).value)

    def test_stop_during_a_share_answers_true_and_ends_the_frames(self):
        self.solid_window("--color", "808080", "--size", "100x100", "--animate")
        self.assertTrue(self.start("stop", "screen:0", 320, 20)["ok"])
        self.wait_frames("stop", lambda fs: len(fs) >= 5)
        began = time.monotonic()
        self.assertTrue(self.s.invoke("stop_video_capture", {}, timeout_s=30).value)
        self.assertLess(time.monotonic() - began, 3.0)
        self.wait_no_capture_thread(1)
        count = len(self.frames("stop"))
        time.sleep(1.0)
        messages = self.messages("stop")
        self.assertEqual(len([m for m in messages if m["kind"] == "jpeg"]), count, "frames after the stop")
        self.assertNotIn("error", [m.get("value", {}).get("type") for m in messages if m["kind"] == "json"])
        self.assertIn("[capture-video] захват завершён штатно", self.s.log_messages("screen-capture.log"))

    def test_stop_with_none_running_answers_false(self):
        self.s.invoke("stop_video_capture", {}, timeout_s=30)
        self.assertEqual(self.s.invoke("stop_video_capture", {}, timeout_s=30).value, False)

    def test_a_new_share_stops_the_running_one(self):
        self.solid_window("--color", "808080", "--size", "100x100", "--animate")
        self.assertTrue(self.start("one", "screen:0", 320, 10)["ok"])
        self.wait_frames("one", lambda fs: len(fs) >= 2)
        self.assertTrue(self.start("two", "screen:0", 640, 10)["ok"])
        count = len(self.frames("one"))
        self.wait_frames("two", lambda fs: len(fs) >= 3)
        self.assertEqual(len(self.frames("one")), count)
        self.assertEqual(len(self.capture_threads()), 1)

    def test_refused_sources(self):
        cases = [
            ("tab:1", "неизвестный источник демонстрации: «tab:1»"),
            (" window:0 ", "неизвестный источник демонстрации: « window:0 »"),
            ("screen:99", "экран с номером 99 не найден (монитор отключили?)"),
            ("window:4194303", "окно-источник уже закрыто"),
        ]
        for source, message in cases:
            with self.subTest(source=source):
                answer = self.start("refused", source, 0, 0, 0)
                self.assertEqual(answer, {"ok": False, "error": message})
        self.assertEqual(self.capture_threads(), [])

    def test_demo_share_panel_draws_frames_and_stops(self):
        self.solid_window("--color", "808080", "--size", "100x100", "--animate")
        shown = self.s.js(
            "const $ = (id) => document.getElementById(id);"
            "$('share-list').click();"
            "let tile = null;"
            "for (let i = 0; i < 150 && !tile; i++) { await agent.sleep(100);"
            "  tile = document.querySelector('.share-source[data-id=\"screen:0\"]'); }"
            "if (!tile) return { error: 'no tile: ' + $('share-error').textContent };"
            "const pictures = document.querySelectorAll('.share-source img').length;"
            "tile.click(); $('share-width').value = '640'; $('share-fps').value = '10';"
            "$('share-start').click();"
            "for (let i = 0; i < 100 && !$('share-stats').textContent.includes('640×400'); i++) await agent.sleep(100);"
            "const during = $('share-stats').textContent;"
            "const canvas = [$('share-canvas').width, $('share-canvas').height];"
            "$('share-stop').click(); await agent.sleep(500);"
            "return { pictures, during, canvas, after: $('share-stats').textContent, error: $('share-error').textContent };",
            timeout_s=60)
        self.assertEqual(shown.get("error"), "", shown)
        self.assertGreater(shown["pictures"], 0, shown)
        self.assertIn("640×400", shown["during"])
        self.assertEqual(shown["canvas"], [640, 400])
        self.assertTrue(shown["after"].startswith("Stopped after "), shown)
        self.wait_no_capture_thread()

    def test_z_quit_during_a_share_exits_with_status_0(self):
        self.solid_window("--color", "808080", "--size", "100x100", "--animate")
        self.assertTrue(self.start("quit", "screen:0", 640, 30)["ok"])
        self.wait_frames("quit", lambda fs: len(fs) >= 5)
        shell = self.s.shell
        self.s.quit_from_tray()
        self.assertEqual(shell.wait(15), 0)


if __name__ == "__main__":
    unittest.main()
