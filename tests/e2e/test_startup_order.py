"""Start-up keeps the order a user and the page can see, read from the
start-up trace (HX_STARTUP_TRACE), whose lines are written in the order
things happened: the single-instance guard before the display; the page's
load asked for before the window and the facilities come up; the set-up
step (migration, mute shortcut, tray, start minimized) done before any
command of the page is answered."""

import unittest

from hxe2e import ShellTestCase

ORDER = [
    "process start",
    "main entered",
    "single-instance check done",
    "gtk initialised",
    "host built",
    "loop running",
    "web view created",
    "load requested",
    "window created",
    "facilities created",
    "set-up done",
    "first answer",
]


class StartupOrderTest(ShellTestCase):
    def test_set_up_comes_before_the_first_answer_and_the_load_before_the_facilities(self):
        trace = self.s.root / "out" / "startup.trace"
        trace.unlink(missing_ok=True)
        self.s.stop_shell()
        self.s.env["HX_STARTUP_TRACE"] = str(trace)
        try:
            self.s.start_shell()
        finally:
            del self.s.env["HX_STARTUP_TRACE"]
        answer = self.s.invoke("get_start_minimized")
        self.assertTrue(answer.ok, str(answer))
        names = [line.split(" ", 2)[2] for line in trace.read_text().splitlines()]
        for name in ORDER:
            self.assertIn(name, names)
        self.assertEqual(sorted(ORDER, key=names.index), ORDER, f"trace: {names}")
        self.assertIn("first paint", names)


if __name__ == "__main__":
    unittest.main()
