"""Microphone requests are granted to the service and left to the browser
elsewhere; start-up leaves its marks in the logs."""

import unittest

from hxe2e import AGENT_PATH, FOREIGN, PLAIN, SERVICE, ShellTestCase

PERM_LOG = "permissions.log"


class MicrophoneTest(ShellTestCase):
    CASES = [
        ("service origin", f"{SERVICE}{AGENT_PATH}?perm=service", "allow"),
        ("foreign origin", f"{FOREIGN}{AGENT_PATH}?perm=foreign", "default"),
        ("plain http on localhost", f"{PLAIN}{AGENT_PATH}?perm=plain", "allow"),
    ]

    def test_microphone_requests(self):
        for name, url, answer in self.CASES:
            with self.subTest(case=name):
                hello = self.s.navigate(url)
                href = hello["href"]
                # The page's own outcome depends on the devices; only the
                # shell's decision is checked, through its log line.
                self.s.js(
                    "if (!navigator.mediaDevices) return 'no mediaDevices';"
                    "const got = navigator.mediaDevices.getUserMedia({ audio: true })"
                    "  .then((s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; },"
                    "        (e) => agent.describeError(e));"
                    "return await Promise.race([got, agent.sleep(8000).then(() => 'pending')]);",
                    timeout_s=20)
                expected = f"perm request: kind=microphone url={href} -> {answer}"
                lines = self.s.wait_log(PERM_LOG, lambda m: m.startswith(f"perm request: kind=microphone url={href}"))
                self.assertEqual(lines, [expected], f"permissions.log has {self.s.log_messages(PERM_LOG)[-5:]}")
                self.assertIn(f"[permission] {expected}", self.s.log_messages("screen-capture.log"))


class StartupLogTest(ShellTestCase):
    def test_main_log_starts_with_the_run_marker(self):
        self.assertEqual(self.s.log_messages("screen-capture.log")[0], "--- запуск приложения ---")

    def test_browser_argument_line_when_the_variable_is_unset(self):
        self.assertIn("startup: WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--use-fake-ui-for-media-stream",
                      self.s.log_messages(PERM_LOG))


if __name__ == "__main__":
    unittest.main()
