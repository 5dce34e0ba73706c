"""A web process that keeps ending is not restarted for ever: after a few
ends in a short while the window shows the shell's failure page, whose
retry link brings the service back."""

import os
import signal
import unittest

from hxe2e import ShellTestCase
from test_sandbox import web_processes

LOG = "screen-capture.log"
RELOADED = "[webview] процесс страницы остановлен (сбой), страница загружается заново"
GAVE_UP = "[webview] процесс страницы остановлен (сбой) 4-й раз за минуту, страница больше не загружается заново сама"


class WebProcessEndTest(ShellTestCase):
    def _crash_page_process(self, seen: set[int]) -> None:
        """Kills the page's current web process, once a new one (not among
        `seen`) is there. The engine catches SIGSEGV for its own use, so a
        kill is the crash that reaches the shell."""
        shell = self.s.shell.pid
        fresh = self.s._wait(lambda: set(web_processes(shell)) - seen, 30, "a new web process of the shell")
        seen |= fresh
        for pid in fresh:
            os.kill(pid, signal.SIGKILL)

    def test_a_run_of_crashes_ends_on_the_failure_page_and_retry_brings_the_page_back(self):
        before = self.s.log_messages(LOG)
        reloaded_before = before.count(RELOADED)
        seen: set[int] = set()
        # The ends follow each other as fast as the engine starts processes,
        # well inside the shell's one-minute window even on a loaded machine.
        for n in range(1, 4):
            self._crash_page_process(seen)
            self.s._wait(lambda: self.s.log_messages(LOG).count(RELOADED) >= reloaded_before + n, 30,
                         f"reload {n} after a crash")
        since = len(self.s.state.hellos)
        self._crash_page_process(seen)
        self.s._wait(lambda: GAVE_UP in self.s.log_messages(LOG), 30, "the shell to stop reloading")
        self.assertEqual(self.s.log_messages(LOG).count(RELOADED), reloaded_before + 3)
        # No page of the service says hello again on its own: the window holds
        # the failure page, which has no bridge.
        self.assertFalse(self.s.page_alive())

        wid = self.s.main_window_ids()[0]

        def retried():
            self.s.x("xdotool", "windowactivate", "--sync", wid, check=False)
            self.s.x("xdotool", "key", "Return", check=False)
            return self.s.state.wait_for(
                lambda: next((h for h in self.s.state.hellos[since:] if h.get("target") == "top"), None), 3)
        hello = self.s._wait(retried, 40, "the failure page's retry", 0.5)
        self.s.page = hello["page"]
        self.assertEqual(hello["bridge"], "object")
        self.assertTrue(self.s.page_alive())


if __name__ == "__main__":
    unittest.main()
