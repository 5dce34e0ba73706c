"""Ways the shell ends. Runs last: each test ends the shell, and the next
test that needs it starts a fresh one."""

import json
import time
import unittest

from hxe2e import APP_URL, SERVICE, ShellTestCase


class ExitTest(ShellTestCase):
    def test_quit_from_the_tray_menu_exits_with_status_0(self):
        shell = self.s.shell
        self.s.quit_from_tray()
        status = shell.wait(15)
        self.assertEqual(status, 0)

    def test_close_without_a_tray_host_quits_with_status_0(self):
        # Nothing could bring a hidden window back: closing quits instead.
        self.s.stop_shell()
        self.s.stop_tray_host()
        try:
            self.s.start_shell()
            self.assertIn("[tray] нет области уведомлений: значок не показан",
                          self.s.wait_log("screen-capture.log", lambda m: m.startswith("[tray]")))
            shell = self.s.shell
            wid = self.s._wait(self.s.main_window_ids, 10, "the main window")[0]
            self.s.x("wmctrl", "-i", "-c", wid)
            self.assertEqual(shell.wait(15), 0)
        finally:
            self.s.start_tray_host()

    def test_restart_app_without_an_update_restarts_the_shell(self):
        old = self.s.shell
        since = len(self.s.state.hellos)
        # Success never answers (the process ends); a quick answer is a
        # failure to report.
        job = self.s.state.post_job(
            "try { await hx.invoke('restart_app', {}); return 'answered null'; }"
            " catch (e) { return e; }", page=self.s.page)
        answer = self.s.state.wait_result(job, 5)
        if answer is not None:
            self.fail(f"restart_app answered instead of restarting: {answer.get('value')!r}")
        self.assertEqual(old.wait(30), 0)
        hello = self.s.wait_hello(since, lambda h: h.get("target") == "top" and h["href"] == APP_URL,
                                  90, "the restarted shell's page")
        self.s.adopt_restarted_shell(old.pid)
        self.s.page = hello["page"]
        self.assertTrue(self.s.invoke("host:app_name").ok)
        self.s.stop_shell()


if __name__ == "__main__":
    unittest.main()
