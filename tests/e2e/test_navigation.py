"""The window never leaves the service: other sites go to the default
browser (here a script that records the address), other schemes are denied."""

import json
import time
import unittest

from hxe2e import AGENT_PATH, PORT, SERVICE, ShellTestCase

LINK_LOG = "link-open.log"
SCHEME_MAILTO = "схема mailto: разрешены только http и https"


class ExternalLinkTest(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.s.navigate(f"{SERVICE}{AGENT_PATH}")

    def assert_opened_outside(self, url: str, normalised: str):
        # WebKit cancels the page's requests in flight when a top-level load
        # starts, so the page is asked again only once the load was refused.
        page, href = self.s.page, f"{SERVICE}{AGENT_PATH}"
        opened = self.s._wait(lambda: normalised in self.s.opened_urls(), 15,
                              f"the default browser to receive {normalised}")
        self.assertTrue(opened)
        lines = self.s.wait_log(LINK_LOG, lambda m: m == f"opened: {normalised}")
        self.assertIn(f"open: {normalised}", self.s.log_messages(LINK_LOG))
        self.assertTrue(lines, f"no 'opened: {normalised}' line")
        # The window stayed on its page: the same agent answers, same address.
        self.assertEqual(self.s.js("return [agent.page, location.href]"), [page, href])

    def test_links_to_other_sites_open_in_the_default_browser(self):
        cases = [
            ("anchor click", "https://example.test", "https://example.test/",
             "const a = document.createElement('a'); a.href = URL; document.body.append(a); a.click();"),
            ("script assignment", "https://example.test/path?q=1#top", "https://example.test/path?q=1#top",
             "location.href = URL;"),
            ("subdomain of the service host", f"https://chat.localhost:{PORT}/x",
             f"https://chat.localhost:{PORT}/x", "location.assign(URL);"),
        ]
        for name, url, normalised, how in cases:
            with self.subTest(case=name):
                self.s.leave_page(f"const URL = {json.dumps(url)}; {how}")
                self.assert_opened_outside(url, normalised)

    def test_open_external_url_trims_and_normalises(self):
        answer = self.s.invoke("open_external_url", {"url": "  https://example.test  "})
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)
        self.assert_opened_outside("https://example.test", "https://example.test/")

    def test_open_external_url_refusals(self):
        cases = [
            ("   ", "пустой адрес"),
            ("ftp://example.test/", "схема ftp: разрешены только http и https"),
            ("https://user:pw@example.test/", "адрес с логином/паролем не открываем"),
            (f"https://LOCALHOST.:{PORT}/app/", "внутренний адрес открывается в окне приложения"),
            ("https://" + "a" * 4090 + ".test", "адрес длиннее 4096 символов"),
        ]
        for url, message in cases:
            with self.subTest(url=url[:40]):
                answer = self.s.invoke("open_external_url", {"url": url})
                self.assertFalse(answer.ok, str(answer))
                self.assertEqual(answer.error, message)

    def test_mailto_navigation_is_denied_and_logged_once(self):
        url = "mailto:someone@example.test"
        before = len(self.s.log_messages(LINK_LOG))
        opened_before = list(self.s.opened_urls())
        page = self.s.page
        self.s.leave_page(f"location.href = {json.dumps(url)};")
        expected = f"navigation denied: {url} — {SCHEME_MAILTO}"
        self.s.wait_log(LINK_LOG, lambda m: m == expected)
        time.sleep(1.0)  # a second line would come from the same hand-over
        new_lines = self.s.log_messages(LINK_LOG)[before:]
        self.assertEqual(new_lines, [expected])
        self.assertEqual(self.s.opened_urls(), opened_before)
        self.assertEqual(self.s.js("return agent.page"), page)


class InternalAddressTest(ShellTestCase):
    """The service hosts, however written, stay inside the window."""

    CASES = [
        ("capitals", f"https://LOCALHOST:{PORT}{AGENT_PATH}?v=caps", "localhost"),
        ("second domain, trailing dot", f"https://127.0.0.1.:{PORT}{AGENT_PATH}?v=dot", "127.0.0.1"),
    ]

    def test_internal_addresses_load_in_the_window(self):
        for name, url, hostname in self.CASES:
            with self.subTest(case=name):
                opened_before = list(self.s.opened_urls())
                hello = self.s.navigate(url)
                self.assertIn("?v=", hello["href"])
                self.assertEqual(self.s.js("return location.hostname"), hostname)
                self.assertEqual(self.s.opened_urls(), opened_before)

    def test_capitals_with_trailing_dot_are_not_handed_out(self):
        # "LOCALHOST." names the service host, so the hook lets the window
        # try it; whether the name then resolves is the system's business.
        # What must not happen is a hand-over to the browser or a denial.
        url = f"https://LOCALHOST.:{PORT}{AGENT_PATH}?v=caps-dot"
        log_before = len(self.s.log_messages(LINK_LOG))
        opened_before = list(self.s.opened_urls())
        since = len(self.s.state.hellos)
        self.s.leave_page(f"location.href = {json.dumps(url)};")
        hello = self.s.state.wait_for(
            lambda: next((h for h in self.s.state.hellos[since:] if "caps-dot" in h["href"]), None), 5)
        if hello is not None:
            self.s.page = hello["page"]
        self.assertEqual(self.s.opened_urls(), opened_before)
        self.assertEqual(self.s.log_messages(LINK_LOG)[log_before:], [])


if __name__ == "__main__":
    unittest.main()
