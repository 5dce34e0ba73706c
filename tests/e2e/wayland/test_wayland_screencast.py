"""Screen sharing on Wayland through the desktop's ScreenCast portal: the
real frontend with the test desktop's backend behind it
(tests/wayland/backends/screencast_backend.py), whose "screen" is a real
PipeWire stream of one colour that changes on the test's command. The
list's portal records, a share's frames and their colours, stop, the
restore token that spares a second picker, a cancelled picker, and quit
during a share."""

import json
import re

import test_capture_video as x11_video
from hxwayland import IDENTIFIER, WaylandTestCase

BACKEND = "org.freedesktop.impl.portal.desktop.hxtest"
CANCELLED = "демонстрация не начата: выбор источника в окне системы отменён"
MONITOR_NOTE = "в сеансе Wayland превью экранов нет: экран выберете в окне системы, когда начнёте демонстрацию"
WINDOW_NOTE = "в сеансе Wayland превью окон нет: окно выберете в окне системы, когда начнёте демонстрацию"


class WaylandScreencastTest(WaylandTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.control("color 2060A0")
        self.control("size 1280 720")
        self.s.js(x11_video.RECORDER + "return null;")
        self.addCleanup(self._cleanup)

    def _cleanup(self) -> None:
        if self.s.shell_alive():
            self.s.invoke("stop_video_capture", {}, timeout_s=30)
        self.control("answer 0")

    # ------------------------------------------------------------ helpers
    def control(self, command: str) -> str:
        out = self.s.bus_call(BACKEND, "/org/hx/test/screencast", "org.hx.test.ScreenCast.Control", command)
        return eval(out)[0]  # noqa: S307 - gdbus prints its answer as a tuple

    def stats(self) -> dict:
        return json.loads(self.control("stats"))

    def start(self, name: str, source: str, width: int = 1280, fps: int = 30):
        code = ("try { return { ok: true, value: await hx.invoke('start_video_capture', "
                f"{{ sourceId: {source!r}, width: {width}, fps: {fps}, quality: 0.8, "
                f"onData: window.__vc.make({name!r}) }}) }}; }} catch (e) {{ return {{ ok: false, error: String(e) }}; }}")
        return self.s.js(code, timeout_s=60)

    def messages(self, name: str) -> list[dict]:
        return self.s.js(f"const r = window.__vc.recs[{name!r}]; "
                         "for (let i = 0; i < 100 && r.pending > 0; i++) await agent.sleep(20); "
                         "return r.messages;")

    def frames(self, name: str) -> list[dict]:
        return [m for m in self.messages(name) if m["kind"] == "jpeg"]

    def centre(self, name: str) -> list[int]:
        return self.s.js(f"return await window.__vc.centre({name!r});")

    def wait_centre(self, name: str, rgb: tuple[int, int, int], timeout_s: float = 20) -> list[int]:
        def probe():
            if not self.frames(name):
                return None
            c = self.centre(name)
            return c if all(abs(a - b) <= 12 for a, b in zip(c, rgb)) else None
        try:
            return self.s._wait(probe, timeout_s, f"frames of colour {rgb}", 0.2)
        except AssertionError:
            raise AssertionError(f"frames of colour {rgb} did not come; messages: {self.messages(name)[-3:]}, "
                                 f"centre: {self.centre(name) if self.frames(name) else None}")

    def quit_from_tray(self) -> None:
        """Chooses "Выход" in the tray item's menu over D-Bus, as the
        compositor's bar does for a click."""
        items = self.s.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                "RegisteredStatusNotifierItems")
        service = re.search(r"'([^'/]+)/", items).group(1)
        layout = self.s.bus_call(service, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        item = re.search(r"\((\d+), \{[^}]*'label': <'Выход'>", layout).group(1)
        self.s.bus_call(service, "/MenuBar", "com.canonical.dbusmenu.Event", item, "clicked", "<0>", "0")

    # -------------------------------------------------------------- tests
    def test_the_list_answers_the_portal_records(self):
        answer = self.s.invoke("list_capture_sources", timeout_s=30)
        self.assertTrue(answer.ok, str(answer))
        self.assertEqual(answer.value, [
            {"id": "portal:monitor", "kind": "screen", "title": "Экран — система спросит, какой показать",
             "app_name": "", "pid": 0, "width": 0, "height": 0, "preview": "", "preview_placeholder": True,
             "preview_error": MONITOR_NOTE, "minimized": False, "icon": ""},
            {"id": "portal:window", "kind": "window", "title": "Окно — система спросит, какое показать",
             "app_name": "", "pid": 0, "width": 0, "height": 0, "preview": "", "preview_placeholder": True,
             "preview_error": WINDOW_NOTE, "minimized": False, "icon": ""},
        ])
        supported = self.s.invoke("video_capture_supported")
        self.assertTrue(supported.ok, str(supported))
        self.assertIs(supported.value, True)

    def test_a_share_sends_frames_of_the_streams_colour_and_stops(self):
        answer = self.start("share", "portal:monitor", width=640)
        self.assertTrue(answer["ok"], answer)
        self.assertIsNone(answer["value"])
        self.wait_centre("share", (0x20, 0x60, 0xA0))
        first = self.messages("share")[0]
        self.assertEqual(first, {"kind": "json", "t": first["t"], "value": {
            "codec": "jpeg", "fps": 30, "height": 360, "quality": 0.800000011920929, "type": "video-format",
            "width": 640}})
        self.assertEqual({(f["width"], f["height"]) for f in self.frames("share")}, {(640, 360)})
        # The screen changes: so do the frames.
        self.control("color D03010")
        self.wait_centre("share", (0xD0, 0x30, 0x10))
        # A new size of the stream is followed without a new format message.
        self.control("size 800 600")
        self.s._wait(lambda: self.frames("share")[-1]["width"] == 640 and self.frames("share")[-1]["height"] == 480,
                     20, "frames of the new size", 0.2)
        self.assertTrue(self.s.wait_log("screen-capture.log", lambda m: m == "[capture-video] размер источника "
                                        "изменился: 800×600, кадр трансляции 640×480", 10))
        self.assertEqual(sum(1 for m in self.messages("share") if m["kind"] == "json"), 1)

        stopped = self.s.invoke("stop_video_capture", {}, timeout_s=30)
        self.assertIs(stopped.value, True, str(stopped))
        # The thread has ended (the stop answered after joining it), the
        # stream is gone and the session closed after it.
        self.assertTrue(self.s.wait_log("screen-capture.log", lambda m: m == "[capture-video] захват завершён штатно"))
        self.s._wait(lambda: self.stats()["open_sessions"] == 0, 10, "the portal session's close")
        count = len(self.frames("share"))
        self.control("color 10C040")
        self.assertEqual(len(self.frames("share")), count)
        self.assertEqual(self.messages("share")[-1]["kind"], "jpeg", "a stopped share sends no error")

    def test_a_second_share_reuses_the_restore_token_without_a_new_picker(self):
        self.assertTrue(self.start("first", "portal:monitor")["ok"])
        self.wait_centre("first", (0x20, 0x60, 0xA0))
        self.s.invoke("stop_video_capture", {}, timeout_s=30)
        tokens = self.s.root / "config" / IDENTIFIER / "screencast-restore-tokens.json"
        self.assertIn("monitor", json.loads(tokens.read_text()))
        before = self.stats()

        self.assertTrue(self.start("second", "portal:monitor")["ok"])
        self.wait_centre("second", (0x20, 0x60, 0xA0))
        after = self.stats()
        self.assertEqual(after["restored"], before["restored"] + 1)
        self.assertEqual(after["picker_shown"], before["picker_shown"])

    def test_a_cancelled_picker_ends_the_share_with_the_russian_error(self):
        self.control("answer 1")
        answer = self.start("cancel", "portal:monitor")
        self.assertTrue(answer["ok"], answer)
        self.s._wait(lambda: any(m["kind"] == "json" and m["value"].get("type") == "error"
                                 for m in self.messages("cancel")), 20, "the error message")
        self.assertEqual([m["value"] for m in self.messages("cancel")],
                         [{"message": CANCELLED, "type": "error"}])
        self.assertTrue(self.s.wait_log("screen-capture.log",
                                        lambda m: m == f"[capture-video] захват остановлен: {CANCELLED}", 10))

    def test_the_desktop_ending_the_share_ends_it_with_the_error_message(self):
        for end in ("end-sessions", "end-stream"):
            with self.subTest(end=end):
                name = f"ended-{end}"
                self.assertTrue(self.start(name, "portal:monitor")["ok"])
                self.wait_centre(name, (0x20, 0x60, 0xA0))
                self.control(end)
                self.s._wait(lambda: self.messages(name)[-1]["kind"] == "json", 20, "the error message")
                self.assertEqual(self.messages(name)[-1]["value"],
                                 {"message": "источник захвата закрылся — демонстрация остановлена", "type": "error"})
                self.s._wait(lambda: self.stats()["open_sessions"] == 0, 10, "the portal session's close")

    def test_z_quit_during_a_share_exits_with_status_0(self):
        self.assertTrue(self.start("quit", "portal:monitor")["ok"])
        self.s._wait(lambda: len(self.frames("quit")) >= 5, 20, "five frames")
        shell = self.s.shell
        self.quit_from_tray()
        self.assertEqual(shell.wait(15), 0)
        self.s._wait(lambda: self.stats()["open_sessions"] == 0, 10, "the portal session's close")


class NoScreencastPortalTest(WaylandTestCase):
    """A desktop whose portal offers no ScreenCast: the X11 path stays, and
    says that it sees only X windows."""

    def test_the_x11_path_stays_and_says_what_it_cannot_see(self):
        empty = self.s.root / "portals-without-screencast"
        empty.mkdir(exist_ok=True)
        self.s.replace_portal(empty)
        try:
            # No X server either: nothing to share, and the answers say why.
            self.restart_shell()
            seen = len(self.s.log_messages("screen-capture.log"))
            supported = self.s.invoke("video_capture_supported")
            self.assertIs(supported.value, False, str(supported))
            listed = self.s.invoke("list_capture_sources", timeout_s=30)
            self.assertFalse(listed.ok, str(listed))
            self.assertEqual(listed.error, "демонстрация экрана пока работает только в сеансе X11, а это сеанс "
                                           "Wayland без X-сервера (переменная DISPLAY не задана)")
            lines = self.s.log_messages("screen-capture.log")[seen:]
            self.assertTrue(any(m.startswith("[capture-sources] сеанс Wayland без портала демонстрации экрана (")
                                and m.endswith("): в списке только окна программ X (XWayland)") for m in lines), lines)
            self.assertTrue(any(m.startswith("[capture-video] сеанс Wayland без портала демонстрации экрана (")
                                and m.endswith("): остаётся захват X11, а он видит только окна программ X "
                                               "(XWayland)") for m in lines), lines)

            # With an X server beside the compositor (XWayland): its screen.
            self.s.start_x_stand_in()
            self.restart_shell()
            listed = self.s.invoke("list_capture_sources", timeout_s=30)
            self.assertTrue(listed.ok, str(listed))
            self.assertEqual([r["id"] for r in listed.value if r["kind"] == "screen"], ["screen:0"])
            self.assertNotIn("portal:monitor", [r["id"] for r in listed.value])
            self.assertIs(self.s.invoke("video_capture_supported").value, True)
        finally:
            self.s.stop_using_x()
            self.s.replace_portal(self.s.wayland_dir / "portals")
            self.restart_shell()
