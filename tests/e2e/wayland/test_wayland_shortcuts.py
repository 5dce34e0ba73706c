"""Push-to-talk and mute on Wayland through the desktop's GlobalShortcuts
portal: the real frontend with the test desktop's backend behind it
(tests/wayland/backends/shortcuts_backend.py), which records what the shell
binds and presses and releases shortcuts on the test's command."""

import subprocess
import sys

from hxwayland import WaylandTestCase

PTT = "CTRL+ALT+p"
MUTE = "CTRL+SHIFT+m"

# A client of the portal other than the shell: it binds `PTT` in a session of
# its own and prints that session's handle.
OTHER_CLIENT = r"""
import sys
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
answers = []
bus.signal_subscribe(None, "org.freedesktop.portal.Request", "Response", None, None, 0,
                     lambda *a: (answers.append(a[5].unpack()), loop.quit()))
def ask(method, sig, args):
    bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.portal.GlobalShortcuts", method, GLib.Variant(sig, args), None, 0, 5000, None)
    loop.run()
    return answers[-1]
t = lambda s: GLib.Variant("s", s)
session = ask("CreateSession", "(a{sv})", ({"handle_token": t("o1"), "session_handle_token": t("o1")},))[1]["session_handle"]
ask("BindShortcuts", "(oa(sa{sv})sa{sv})", (session, [(sys.argv[1], {"preferred_trigger": t(sys.argv[1])})], "",
                                          {"handle_token": t("o2")}))
print(session, flush=True)
sys.stdin.read()
"""


class PortalShortcutsTest(WaylandTestCase):
    def setUp(self):
        super().setUp()
        self.s.backend("Refuse", "0", "")
        # Set-up binds the mute shortcut once the window is on screen.
        self.s._wait(lambda: MUTE in self.s.live_bindings(), 15, "the mute shortcut's session")

    def tearDown(self):
        self.s.backend("Refuse", "0", "")
        self.s.invoke("clear_push_to_talk")

    def hotkey_events(self, mark):
        return [(e["event"], e["payload"]) for e in self.s.events(mark, self.s.page)
                if e["event"] in ("ptt", "global-mute")]

    def set_ptt(self, combo="Ctrl+Alt+KeyP"):
        answer = self.s.invoke("set_push_to_talk_key", {"combo": combo})
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)

    def test_push_to_talk_is_bound_with_its_preferred_trigger_and_the_assigned_one_is_logged(self):
        seen = len(self.s.log_messages("screen-capture.log"))
        self.set_ptt()
        record = self.s.backend_record()
        session = self.s.live_bindings()[PTT]
        bound = record["sessions"][session]["shortcuts"]
        self.assertEqual([(s["id"], s["preferred_trigger"]) for s in bound], [(PTT, PTT)])
        self.s._wait(lambda: len(self.s.log_messages("screen-capture.log")) > seen, 10, "the trigger's line")
        self.assertEqual([m for m in self.s.log_messages("screen-capture.log")[seen:] if m.startswith("[ptt] ")],
                         ["[ptt] рабочий стол назначил сочетанию «Ctrl+Alt+KeyP» клавиши «test:CTRL+ALT+p»"])
        self.assertIn("[mute] рабочий стол назначил сочетанию Ctrl+Shift+M клавиши «test:CTRL+SHIFT+m»",
                      self.s.log_messages("screen-capture.log"))

    def test_a_held_push_to_talk_gives_one_press_and_one_release(self):
        self.set_ptt()
        mark = self.s.event_mark()
        # A desktop that repeats the activation while the keys are held.
        self.s.backend("Activate", PTT)
        self.s.backend("Activate", PTT)
        self.s.backend("Deactivate", PTT)
        self.s.wait_events(mark, "ptt", 2, timeout_s=10)
        self.s.backend("Deactivate", PTT)
        self.s.invoke("clear_push_to_talk")  # a round trip after the last signal
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])

    def test_the_mute_shortcut_gives_global_mute_and_no_ptt(self):
        self.set_ptt()
        mark = self.s.event_mark()
        self.s.backend("Activate", MUTE)
        self.s.backend("Deactivate", MUTE)
        self.s.wait_events(mark, "global-mute", 1, timeout_s=10)
        self.s.invoke("clear_push_to_talk")
        self.assertEqual(self.hotkey_events(mark), [("global-mute", None)])

    def test_another_clients_session_with_the_same_shortcut_is_not_ours(self):
        self.set_ptt()
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_CLIENT, PTT], env=self.s.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            other_session = other.stdout.readline().strip()
            self.assertTrue(other_session.startswith("/org/freedesktop/portal/desktop/session/"), other_session)
            mark = self.s.event_mark()
            self.s.backend("ActivateIn", other_session, PTT)
            self.s.backend("ActivateIn", self.s.live_bindings()[PTT], MUTE)  # ours, but another shortcut
            self.s.backend("Activate", MUTE)
            self.s.backend("Deactivate", MUTE)
            self.s.wait_events(mark, "global-mute", 1, timeout_s=10)
            self.assertEqual(self.hotkey_events(mark), [("global-mute", None)])
        finally:
            other.stdin.close()
            other.wait(10)

    def test_keys_the_user_changes_on_the_desktop_are_logged_and_still_reported(self):
        self.set_ptt()
        seen = len(self.s.log_messages("screen-capture.log"))
        self.s.backend("Change", PTT, "Ctrl+Alt+F12")
        self.s._wait(lambda: len(self.s.log_messages("screen-capture.log")) > seen, 10, "the change's line")
        self.assertEqual(self.s.log_messages("screen-capture.log")[seen:],
                         ["[hotkeys] рабочий стол назначил сочетанию CTRL+ALT+p новые клавиши «Ctrl+Alt+F12»"])
        mark = self.s.event_mark()
        self.s.backend("Activate", PTT)
        self.s.backend("Deactivate", PTT)
        self.s.wait_events(mark, "ptt", 2, timeout_s=10)
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])

    def test_clearing_closes_the_session(self):
        self.set_ptt()
        session = self.s.live_bindings()[PTT]
        self.assertTrue(self.s.invoke("clear_push_to_talk").ok)
        self.s._wait(lambda: self.s.backend_record()["sessions"][session]["closed"], 10, "the session to close")
        self.assertNotIn(PTT, self.s.live_bindings())

    def test_a_refusing_desktop_gives_the_registration_error_and_keeps_the_previous_combination(self):
        self.set_ptt()
        self.s.backend("Refuse", "2", "taken by the test")
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Alt+KeyB"})
        self.assertFalse(answer.ok, str(answer))
        self.assertTrue(answer.error.startswith(
            "не удалось зарегистрировать «Alt+KeyB»: the desktop's global shortcuts portal did not bind it: "
            "the desktop refused it"), answer.error)
        self.assertIn("the X11 key grab, which would hear the keys only while an X window has the focus, "
                      "is not available either", answer.error)
        # The previous combination still works.
        mark = self.s.event_mark()
        self.s.backend("Activate", PTT)
        self.s.backend("Deactivate", PTT)
        self.s.wait_events(mark, "ptt", 2, timeout_s=10)
        self.assertEqual(self.hotkey_events(mark), [("ptt", {"pressed": True}), ("ptt", {"pressed": False})])


class X11FallbackTest(WaylandTestCase):
    """A desktop that refuses while an X server runs beside it: the key grab
    there takes over, and says it works only while an X window has the
    focus."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.s.start_x_stand_in()
        cls.s.stop_shell()

    @classmethod
    def tearDownClass(cls):
        cls.s.backend("Refuse", "0", "")
        cls.s.stop_using_x()
        cls.s.stop_shell()

    def test_the_x11_grab_takes_a_refused_combination(self):
        self.s._wait(lambda: MUTE in self.s.live_bindings(), 15, "the mute shortcut's session")
        self.s.backend("Refuse", "2", "")
        seen = len(self.s.log_messages("screen-capture.log"))
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Alt+KeyB"})
        self.assertTrue(answer.ok, str(answer))
        lines = [m for m in self.s.log_messages("screen-capture.log")[seen:] if "захвачено через X11" in m]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("только пока фокус у окна X11", lines[0])
        mark = self.s.event_mark()
        self.s.x("xdotool", "key", "alt+b")
        self.s.wait_events(mark, "ptt", 2, timeout_s=10)
        self.assertEqual([e["payload"] for e in self.s.events(mark, self.s.page) if e["event"] == "ptt"],
                         [{"pressed": True}, {"pressed": False}])
        self.s.invoke("clear_push_to_talk")


class NoShortcutsPortalTest(WaylandTestCase):
    """A desktop whose portal offers no GlobalShortcuts, and no X server."""

    def test_mute_and_push_to_talk_say_why_they_are_unavailable(self):
        empty = self.s.root / "portals-without-shortcuts"
        empty.mkdir(exist_ok=True)
        self.s.replace_portal(empty)
        try:
            seen = len(self.s.log_messages("screen-capture.log"))
            self.restart_shell()
            answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Alt+KeyP"})
            self.assertFalse(answer.ok, str(answer))
            self.assertTrue(answer.error.startswith(
                "не удалось зарегистрировать «Ctrl+Alt+KeyP»: the desktop's portal offers no global shortcuts ("),
                answer.error)
            self.assertIn("the X11 key grab, which would hear the keys only while an X window has the focus, "
                          "is not available either", answer.error)
            lines = self.s.log_messages("screen-capture.log")[seen:]
            self.assertTrue(any(m.startswith("[hotkeys] глобальные сочетания Wayland недоступны: ") for m in lines),
                            lines)
            self.assertTrue(any(m.startswith("[mute] не удалось зарегистрировать Ctrl+Shift+M: the desktop's portal "
                                             "offers no global shortcuts") for m in lines), lines)
        finally:
            self.s.replace_portal(self.s.wayland_dir / "portals")
            self.restart_shell()


class MuteCombinationTest(WaylandTestCase):
    def test_the_mute_combination_cannot_become_push_to_talk(self):
        # Asked at once after start, while the desktop may still be binding mute.
        self.restart_shell()
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Shift+M"})
        self.assertFalse(answer.ok, str(answer))
        self.assertEqual(answer.error,
                         "не удалось зарегистрировать «Ctrl+Shift+M»: the combination is already registered by this program")
        mark = self.s.event_mark()
        self.s.backend("Activate", MUTE)
        self.s.backend("Deactivate", MUTE)
        self.s.wait_events(mark, "global-mute", 1, timeout_s=10)
        self.s.invoke("clear_push_to_talk")
        self.assertEqual([e["event"] for e in self.s.events(mark, self.s.page) if e["event"] in ("ptt", "global-mute")],
                         ["global-mute"])
