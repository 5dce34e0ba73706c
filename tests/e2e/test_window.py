"""Closing hides to the tray; the tray and a second launch bring the window
back."""

import time
import unittest

from hxe2e import ShellTestCase


class WindowTest(ShellTestCase):
    def window_id(self) -> str:
        ids = self.s._wait(self.s.main_window_ids, 10, "the main window")
        return ids[0]

    def wait_visible(self, visible: bool, timeout_s: float = 10) -> None:
        def probe():
            answer = self.s.invoke("host:window_state")
            return answer.ok and answer.value["visible"] == visible
        self.s._wait(probe, timeout_s, f"window visible={visible}", 0.3)

    def show(self):
        self.s.invoke("show_main_window")
        self.wait_visible(True)

    def test_close_hides_to_the_tray(self):
        cases = [
            ("window manager close", lambda wid: self.s.x("wmctrl", "-i", "-c", wid)),
            ("Alt+F4", lambda wid: (self.s.x("xdotool", "windowactivate", "--sync", wid, check=False),
                                    self.s.x("xdotool", "key", "--clearmodifiers", "alt+F4"))),
        ]
        for name, close in cases:
            with self.subTest(how=name):
                self.show()
                wid = self.window_id()
                mark = self.s.event_mark()
                close(wid)
                self.wait_visible(False)
                self.assertIsNone(self.s.shell.poll(), "closing ended the process")
                events = self.s.wait_events(mark, "tray-hidden", 1)
                time.sleep(0.5)
                events = [e for e in self.s.events(mark, self.s.page) if e["event"] == "tray-hidden"]
                self.assertEqual([e["payload"] for e in events], [None])
                self.assertFalse(self.s.window_viewable(wid))
        self.show()

    def test_hide_command_sends_no_tray_hidden(self):
        self.show()
        mark = self.s.event_mark()
        self.assertTrue(self.s.invoke("hide_main_window").ok)
        self.wait_visible(False)
        time.sleep(0.5)
        self.assertEqual([e for e in self.s.events(mark, self.s.page) if e["event"] == "tray-hidden"], [])
        self.show()

    def test_tray_left_click_shows_the_window(self):
        point = self.s._wait(self.s.tray_icon_center, 10, "an icon in the tray host")
        self.assertTrue(self.s.invoke("hide_main_window").ok)
        self.wait_visible(False)
        x, y = point
        # The release shows the window, not the press.
        self.s.x("xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1")
        time.sleep(0.7)
        self.assertFalse(self.s.invoke("host:window_state").value["visible"])
        self.s.x("xdotool", "mouseup", "1")
        self.wait_visible(True)
        self.assertTrue(self.s.window_viewable(self.window_id()))

    def test_second_launch_exits_and_brings_the_first_forward(self):
        self.assertTrue(self.s.invoke("hide_main_window").ok)
        self.wait_visible(False)
        first_pid = self.s.shell.pid
        status = self.s.launch_second()
        self.assertEqual(status, 0)
        self.wait_visible(True)
        self.assertEqual(self.s.shell.pid, first_pid)
        self.assertIsNone(self.s.shell.poll())
        state = self.s.invoke("host:window_state").value
        self.assertFalse(state["minimized"])
        self.s._wait(lambda: self.s.invoke("host:window_state").value["focused"], 5, "focus")


if __name__ == "__main__":
    unittest.main()
