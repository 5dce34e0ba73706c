"""System-wide hotkeys pressed through the X server reach the page as
events, once per press and once per release, without keeping the keyboard
from the focused program and across keymap changes."""

import os
import re
import signal
import subprocess
import time
import unittest

from hxe2e import ShellTestCase


# Every letter but the held P (their key names are the letters themselves),
# typed while push-to-talk is held.
TYPED = "abcdefghijklmnoqrstuvwxyz" * 5


class KeyWindow:
    """Another program's window with the keyboard focus: xev, whose output
    lists every key press it receives."""

    NAME = "hx-ptt-target"

    def __init__(self, session) -> None:
        self.s = session
        self.log = session.root / "out" / "xev-keys.log"
        with open(self.log, "wb") as out:
            self.proc = subprocess.Popen(["xev", "-event", "keyboard", "-name", self.NAME], env=session.env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        wid = session.x("xdotool", "search", "--sync", "--name", f"^{self.NAME}$").split()[0]
        session.x("xdotool", "windowactivate", "--sync", wid)
        session.x("xdotool", "windowfocus", "--sync", wid)

    def pressed(self) -> list[str]:
        """The keysym names of the presses so far."""
        text = self.log.read_text(errors="replace")
        return re.findall(r"KeyPress event,.*?\(keysym 0x[0-9a-f]+, ([^)]+)\)", text, re.S)

    def close(self) -> None:
        self.proc.terminate()
        self.proc.wait(timeout=10)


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

    def test_keys_typed_while_push_to_talk_is_held_reach_the_focused_window(self):
        window = KeyWindow(self.s)
        try:
            mark = self.s.event_mark()
            self.s.x("xdotool", "keydown", "ctrl+alt+p")
            self.s.wait_events(mark, "ptt", 1, timeout_s=5)
            # Past the auto-repeat delay the held key repeats, and each
            # repeat activates the grab again until the shell gives it back.
            # The shell is paused meanwhile, as a busy main loop would be,
            # so the typing starts while such a grab is held.
            time.sleep(1)
            os.kill(self.s.shell.pid, signal.SIGSTOP)
            try:
                time.sleep(0.2)
                typing = subprocess.Popen(["xdotool", "type", "--delay", "15", TYPED], env=self.s.env)
                time.sleep(0.4)
            finally:
                os.kill(self.s.shell.pid, signal.SIGCONT)
            self.assertEqual(typing.wait(timeout=30), 0)
            time.sleep(1)
            self.s.x("xdotool", "keyup", "p")
            self.s.x("xdotool", "keyup", "alt+ctrl")
            self.s.wait_events(mark, "ptt", 2, timeout_s=5)
            time.sleep(0.5)
            self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])
            letters = "".join(k for k in window.pressed() if k not in ("Control_L", "Alt_L"))
            self.assertEqual(letters, TYPED)
        finally:
            window.close()

    def test_push_to_talk_follows_its_key_to_a_new_layout(self):
        # KeyA names the letter: under a French layout it sits where Q was.
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Alt+KeyA"})
        self.assertTrue(answer.ok, str(answer))
        saved = self.s.root / "out" / "keymap.xkb"
        self.s.x("xkbcomp", self.s.env["DISPLAY"], str(saved))
        try:
            self.s.x("setxkbmap", "fr")
            time.sleep(0.5)
            mark = self.s.event_mark()
            # xdotool looks keys up in the new layout, as a user's fingers would.
            self.s.x("xdotool", "keydown", "ctrl+alt+a")
            self.s.wait_events(mark, "ptt", 1, timeout_s=5)
            time.sleep(1)
            self.s.x("xdotool", "keyup", "a")
            self.s.x("xdotool", "keyup", "alt+ctrl")
            self.s.wait_events(mark, "ptt", 2, timeout_s=5)
            # The key that carried A before now carries Q and is free again.
            self.s.x("xdotool", "key", "ctrl+alt+q")
            time.sleep(0.5)
            self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])
        finally:
            self.s.x("xkbcomp", str(saved), self.s.env["DISPLAY"], check=False)
            time.sleep(0.5)
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "ctrl+alt+a")
        self.s.wait_events(mark, "ptt", 2, timeout_s=5)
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
