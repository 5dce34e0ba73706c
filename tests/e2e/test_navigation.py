"""The window never leaves the service: other sites go to the default
browser (here a script that records the address), other schemes are denied."""

import json
import time
import unittest
import urllib.parse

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


LINKS_PATH = "/_test/pages/links.html"
SCHEME_ABOUT = "схема about: разрешены только http и https"


def quoted(url: str) -> str:
    return urllib.parse.quote(url, safe="")


class GuardedNavigationTest(ShellTestCase):
    """Links and forms of the top frame are judged before a request leaves;
    loads started by script are judged at every hop and at their commit."""

    def open_links_page(self, **params) -> None:
        query = urllib.parse.urlencode(params)
        self.s.navigate(f"{SERVICE}{LINKS_PATH}?{query}")

    def outside_requests(self) -> list[dict]:
        with self.s.state.cond:
            return [r for r in self.s.state.requests if r["listener"] == "outside"]

    def wait_opened(self, url: str) -> None:
        self.s._wait(lambda: url in self.s.opened_urls(), 20, f"the default browser to receive {url}")

    def click_window(self, *click: str) -> None:
        """A real pointer click in the middle of the shell's window."""
        wid = self.s.main_window_ids()[0]
        self.s.x("xdotool", "windowactivate", "--sync", wid, check=False)
        self.s.x("xdotool", "mousemove", "--window", wid, "300", "300")
        self.s.x("xdotool", *click)

    def test_followed_link_opens_outside_while_the_page_fetch_completes(self):
        cases = [
            ("left button", {}, ("click", "1")),
            ("target _blank", {"linktarget": "_blank"}, ("click", "1")),
            ("ctrl click", {}, ("keydown", "ctrl", "click", "1", "keyup", "ctrl")),
            ("middle button", {}, ("click", "2")),
        ]
        for name, extra, click in cases:
            with self.subTest(case=name):
                url = f"{self.s.outside}/landing?case={quoted(name)}"
                self.open_links_page(to=url, **extra)
                page = self.s.page
                before = len(self.outside_requests())
                self.s.js("agent.slow = fetch('/_test/slow?ms=2500').then(r => r.text(), e => `failed: ${e}`);"
                          " return null;")
                self.click_window(*click)
                self.wait_opened(url)
                self.assertIn(f"opened: {url}", self.s.log_messages(LINK_LOG))
                # Nothing was loaded in the window: the fetch it had in
                # flight finishes, and the same page answers.
                self.assertEqual(self.s.js("return await agent.slow"), "done")
                self.assertEqual(self.s.js("return agent.page"), page)
                self.assertEqual(self.outside_requests()[before:], [])

    def test_forms_bound_to_another_site_send_nothing(self):
        # A POST form goes over as its bare action (its body goes nowhere);
        # a GET form with its fields, as the browser would have sent them.
        cases = [
            ("post", f"{self.s.outside}/submit?m=post", f"{self.s.outside}/submit?m=post"),
            ("get", f"{self.s.outside}/search", f"{self.s.outside}/search?secret=s3cret"),
        ]
        for method, action, handed_over in cases:
            with self.subTest(method=method):
                self.open_links_page(form=action, method=method)
                page = self.s.page
                before = len(self.outside_requests())
                self.s.leave_page("document.getElementById('form').requestSubmit();")
                self.wait_opened(handed_over)
                self.assertEqual(self.s.js("return agent.page"), page)
                time.sleep(1.0)  # a request sent anyway would have arrived by now
                self.assertEqual(self.outside_requests()[before:], [])

    def test_mailto_link_is_handed_over_and_refused(self):
        url = "mailto:someone@example.test"
        self.open_links_page(to=url)
        page, before = self.s.page, len(self.s.log_messages(LINK_LOG))
        opened_before = list(self.s.opened_urls())
        self.click_window("click", "1")
        expected = f"navigation denied: {url} — {SCHEME_MAILTO}"
        self.s.wait_log(LINK_LOG, lambda m: m == expected)
        time.sleep(1.0)
        self.assertEqual(self.s.log_messages(LINK_LOG)[before:], [expected])
        self.assertEqual(self.s.opened_urls(), opened_before)
        self.assertEqual(self.s.js("return agent.page"), page)

    def test_about_blank_is_refused_and_the_service_page_restored(self):
        href = self.s.js("return location.href")
        since = len(self.s.state.hellos)
        self.s.leave_page("location.href = 'about:blank';")
        expected = f"navigation denied: about:blank — {SCHEME_ABOUT}"
        self.assertTrue(self.s.wait_log(LINK_LOG, lambda m: m == expected), "no denial of about:blank")
        hello = self.s.wait_hello(since, lambda h: h.get("target") == "top", 30, "the restored service page")
        self.s.page = hello["page"]
        self.assertEqual(hello["href"], href)
        self.assertEqual(hello["bridge"], "object")

    def test_redirect_chains_are_judged_at_every_hop(self):
        landing = f"{self.s.outside}/landing?via=service"
        internal = f"{SERVICE}{AGENT_PATH}?via=outside"
        cases = [
            ("internal to external", f"{SERVICE}/_test/redirect?to={quoted(landing)}", landing),
            ("external to internal", f"{self.s.outside}/_test/redirect?to={quoted(internal)}",
             f"{self.s.outside}/_test/redirect?to={quoted(internal)}"),
        ]
        for name, start, handed_over in cases:
            with self.subTest(case=name):
                page, since = self.s.page, len(self.s.state.hellos)
                self.s.leave_page(f"location.href = {json.dumps(start)};")
                self.wait_opened(handed_over)
                # The window stayed where it was and never reached the end
                # of the chain.
                self.assertEqual(self.s.js("return agent.page"), page)
                self.assertFalse([h for h in self.s.state.hellos[since:] if "via=" in h["href"]])

    def test_failing_service_address_shows_the_shells_failure_page(self):
        key = f"k{time.monotonic_ns()}"
        with self.s.state.cond:
            self.s.state.failing.add(key)
        url = f"{SERVICE}/_test/fail?key={key}"
        since = len(self.s.state.hellos)
        self.s.leave_page(f"location.href = {json.dumps(url)};")
        self.s._wait(lambda: any(r["path"] == f"/_test/fail?key={key}" for r in list(self.s.state.requests)),
                     20, "the failing request")
        # The old page is gone once the failed load has shown its page.
        self.s._wait(lambda: not self.s.page_alive(), 40, "the failed load to replace the page")
        with self.s.state.cond:
            self.s.state.failing.discard(key)
        # The shell's page has its retry link focused; it goes back to the
        # address, which now answers.
        wid = self.s.main_window_ids()[0]

        def retried():
            self.s.x("xdotool", "windowactivate", "--sync", wid, check=False)
            self.s.x("xdotool", "key", "Return", check=False)
            return self.s.state.wait_for(
                lambda: next((h for h in self.s.state.hellos[since:] if f"retried={key}" in h["href"]), None), 3)
        hello = self.s._wait(retried, 40, "the failure page's retry", 0.5)
        self.s.page = hello["page"]
        self.assertEqual(hello["bridge"], "object")
        self.assertEqual(self.s.opened_urls().count(url), 0)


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
