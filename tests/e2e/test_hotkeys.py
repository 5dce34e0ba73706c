"""System-wide hotkeys pressed through the X server reach the page as
events, once per press and once per release."""

import time
import unittest

from hxe2e import ShellTestCase


class HotkeyTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Alt+KeyP"})
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)

    def tearDown(self):
        self.s.x("xdotool", "keyup", "ctrl+alt+shift+p+m", check=False)
        self.s.invoke("clear_push_to_talk")

    def hotkey_events(self, mark: int) -> list[tuple[str, object]]:
        return [(e["event"], e["payload"]) for e in self.s.events(mark, self.s.page)
                if e["event"] in ("ptt", "global-mute")]

    def test_holding_push_to_talk_reports_one_press_and_one_release(self):
        mark = self.s.event_mark()
        self.s.x("xdotool", "keydown", "ctrl+alt+p")
        time.sleep(3)
        self.s.x("xdotool", "keyup", "p")
        self.s.x("xdotool", "keyup", "alt+ctrl")
        self.s.wait_events(mark, "ptt", 2, timeout_s=5)
        time.sleep(0.5)
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])

    def test_global_mute_reports_one_press_and_no_push_to_talk(self):
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "ctrl+shift+m")
        self.s.wait_events(mark, "global-mute", 1, timeout_s=5)
        time.sleep(0.5)
        self.assertEqual(self.hotkey_events(mark), [("global-mute", None)])

    def test_same_combination_twice_keeps_the_first(self):
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "  Ctrl+Alt+KeyP "})
        self.assertTrue(answer.ok, str(answer))
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "ctrl+alt+p")
        self.s.wait_events(mark, "ptt", 2, timeout_s=5)
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])

    def test_mute_combination_cannot_be_push_to_talk(self):
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Shift+M"})
        self.assertFalse(answer.ok, str(answer))
        self.assertTrue(answer.error.startswith("не удалось зарегистрировать «Ctrl+Shift+M»: "), answer.error)
        # The previous combination still works.
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "ctrl+alt+p")
        self.s.wait_events(mark, "ptt", 2, timeout_s=5)
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])

    def test_cleared_combination_sends_nothing(self):
        self.assertTrue(self.s.invoke("clear_push_to_talk").ok)
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "ctrl+alt+p")
        time.sleep(1.0)
        self.assertEqual(self.hotkey_events(mark), [])


if __name__ == "__main__":
    unittest.main()
