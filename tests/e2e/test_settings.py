"""The page's settings and the start-up flags land in the user's files."""

import json
import unittest

from hxe2e import IDENTIFIER, ShellTestCase


class SettingsTest(ShellTestCase):
    def settings_file(self):
        return self.s.root / "config" / IDENTIFIER / "desktop-settings.json"

    def stored(self) -> dict:
        path = self.settings_file()
        self.assertTrue(path.is_file(), f"{path} was not written")
        return json.loads(path.read_text(encoding="utf-8"))

    def test_local_settings_round_trip_through_the_file(self):
        saved = self.s.invoke("save_local_settings",
                              {"settings": {"b": 1, "a": {"z": True, "y": None}}, "volumes": {"u1": 0.25}})
        self.assertTrue(saved.ok, str(saved))
        self.assertEqual(list(saved.value["settings"]), ["a", "b"])
        self.assertEqual(saved.value["volumes"], {"u1": 0.25})
        on_disk = self.stored()
        self.assertEqual(on_disk["settings"], {"a": {"y": None, "z": True}, "b": 1})
        read = self.s.invoke("get_local_settings")
        self.assertTrue(read.ok, str(read))
        self.assertEqual(read.value["settings"], saved.value["settings"])
        reset = self.s.invoke("reset_local_settings")
        self.assertTrue(reset.ok, str(reset))
        self.assertEqual((reset.value["settings"], reset.value["volumes"]), ({}, {}))

    def test_start_minimized_flag(self):
        for enabled in (True, False):
            with self.subTest(enabled=enabled):
                answer = self.s.invoke("set_start_minimized", {"enabled": enabled})
                self.assertEqual((answer.ok, answer.value), (True, enabled), str(answer))
                read = self.s.invoke("get_start_minimized")
                self.assertEqual((read.ok, read.value), (True, enabled), str(read))
                self.assertIs(self.stored()["start_minimized"], enabled)

    def test_autostart_entry(self):
        entry = self.s.root / "config" / "autostart" / f"{IDENTIFIER}.desktop"
        for enabled in (True, False):
            with self.subTest(enabled=enabled):
                answer = self.s.invoke("set_autostart", {"enabled": enabled})
                self.assertEqual((answer.ok, answer.value), (True, enabled), str(answer))
                read = self.s.invoke("is_autostart_enabled")
                self.assertEqual((read.ok, read.value), (True, enabled), str(read))
                self.assertEqual(entry.exists(), enabled)

    def test_start_minimized_hides_the_window_at_the_next_start(self):
        answer = self.s.invoke("set_start_minimized", {"enabled": True})
        self.assertTrue(answer.ok, str(answer))
        try:
            self.s.stop_shell()
            mark = self.s.event_mark()
            self.s.start_shell()
            state = self.s._wait(
                lambda: (lambda a: a.value if a.ok and not a.value["visible"] else None)(
                    self.s.invoke("host:window_state")), 10, "the window to be hidden", 0.3)
            self.assertFalse(state["visible"])
            self.assertTrue(self.s._wait(self.s.tray_icon_center, 10, "the tray icon"))
            self.assertEqual([e for e in self.s.events(mark) if e["event"] == "tray-hidden"], [])
        finally:
            self.s.invoke("set_start_minimized", {"enabled": False})
            self.s.invoke("show_main_window")


if __name__ == "__main__":
    unittest.main()
