"""Desktop notifications through the session's real notification server
(dunst): the texts it receives, and a click on a notification, made with
`dunstctl action`, which invokes the notification's "default" action. Where
a test needs a server that says other things about itself, or one that
never answers, tests/e2e/notification_server.py takes dunst's place for
that test."""

import contextlib
import json
import os
import signal
import subprocess
import time
import xml.etree.ElementTree as ET
from pathlib import Path

from hxe2e import ShellTestCase

# The test server needs GLib's Python bindings, which the system's Python has.
SYSTEM_PYTHON = "/usr/bin/python3"
TEST_SERVER = Path(__file__).with_name("notification_server.py")

# Every character that markup gives a meaning to, and the tags and entities
# a chat text could try to smuggle in.
MARKUP_TEXT = ('a < b & c > d "q" \'s\' <b>bold</b> <a href="https://example.org/">link</a> '
               '<img src="/tmp/x.png"/> &amp; &#60; <span foreground="red">red</span>')

# Starts show_notification without waiting for it, then times consecutive
# host:window_state round trips until RUN of them in a row have each come
# back within 50 ms, all while the notification is still unanswered.
UNANSWERED_SHOW_JS = """
const RUN = 10;
window.hxHungShow = null;
hx.invoke("show_notification", { title: "t", body: "never shown" })
  .then((v) => { window.hxHungShow = v; }, (e) => { window.hxHungShow = { rejected: String(e) }; });
const trips = [];
let run = 0;
const start = performance.now();
while (window.hxHungShow === null && run < RUN && performance.now() - start < 30000) {
  const t0 = performance.now();
  await hx.invoke("host:window_state", {});
  const ms = performance.now() - t0;
  trips.push(Math.round(ms));
  run = ms < 50 && window.hxHungShow === null ? run + 1 : 0;
}
return { run, settled: window.hxHungShow, trips: trips.slice(-40) };
"""


class NotificationsTest(ShellTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.dunst("close-all")
        self.s.invoke("show_main_window")
        self.wait_visible(True)

    def dunst(self, *argv: str) -> str:
        return self.s.x("dunstctl", *argv)

    def displayed(self) -> int:
        for line in self.dunst("count").splitlines():
            if "displayed" in line:
                return int(line.split(":")[1])
        return 0

    def wait_displayed(self, count: int) -> None:
        self.s._wait(lambda: self.displayed() == count, 10, f"{count} notifications on screen", 0.2)

    def history(self) -> list[dict]:
        """What dunst received, newest first: summary, body, appname."""
        data = json.loads(self.dunst("history"))["data"][0]
        return [{k: v["data"] for k, v in entry.items() if isinstance(v, dict) and "data" in v} for entry in data]

    def wait_visible(self, visible: bool, timeout_s: float = 10) -> None:
        def probe():
            answer = self.s.invoke("host:window_state")
            return answer.ok and answer.value["visible"] == visible
        self.s._wait(probe, timeout_s, f"window visible={visible}", 0.3)

    def show(self, **args) -> dict:
        answer = self.s.invoke("show_notification", args)
        self.assertTrue(answer.ok, answer)
        return answer.value

    def click_first(self) -> None:
        """The topmost notification on screen: dunst sorts the oldest first."""
        self.dunst("action", "0")

    def notification_lines(self, prefix: str) -> list[str]:
        return [m for m in self.s.log_messages("notifications.log") if m.startswith(prefix)]

    # ------------------------------------------------- another server
    def without_dunst(self) -> None:
        """Ends the session's dunst for this test; it is started again after."""
        proc = self.s.procs.pop("dunst", None)
        if proc is None:
            return
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(10)
        self.addCleanup(self.bring_dunst_back)

    def bring_dunst_back(self) -> None:
        self.s._spawn("dunst", ["dunst"])
        self.s._wait(lambda: subprocess.run(["dunstctl", "count"], env=self.s.env, capture_output=True)
                     .returncode == 0, 15, "dunst back on the bus", 0.2)

    @contextlib.contextmanager
    def other_server(self, *argv: str):
        """tests/e2e/notification_server.py with `argv`, in dunst's place;
        yields the file where it records what it receives."""
        self.without_dunst()
        self.servers_started = getattr(self, "servers_started", 0) + 1
        name = f"notification-server-{self.id().rsplit('.', 1)[1]}-{self.servers_started}"
        record = self.s.root / "out" / f"{name}.jsonl"
        record.unlink(missing_ok=True)
        log = self.s.root / "out" / f"{name}.log"
        log.unlink(missing_ok=True)
        proc = self.s._spawn(name, [SYSTEM_PYTHON, str(TEST_SERVER), "--record", str(record), *argv])
        try:
            self.s._wait(lambda: "ready" in (log.read_text() if log.exists() else "") or proc.poll() is not None,
                         15, "the test notification server on the bus", 0.1)
            self.assertIsNone(proc.poll(), f"the test notification server ended: {log.read_text()}")
            yield record
        finally:
            self.s.procs.pop(name, None)
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(10)

    def received(self, record: Path, count: int) -> list[dict]:
        def probe():
            lines = record.read_text(encoding="utf-8").splitlines() if record.exists() else []
            return [json.loads(line) for line in lines] if len(lines) >= count else None
        return self.s._wait(probe, 10, f"{count} notifications at the test server", 0.1)

    def test_server_receives_the_cleaned_texts(self):
        before = len(self.notification_lines("shown "))
        answer = self.show(title="  Новое \u200bсообщение\t ", body="строка\nвторая\u202e  " + "ж" * 400,
                           serverId=" 12 ", channelId="3a")
        self.assertEqual(answer, {"shown": True, "permission": "granted"})
        self.wait_displayed(1)
        self.dunst("close-all")
        received = self.history()[0]
        self.assertEqual(received["summary"], "Новое сообщение")
        expected_body = "строка вторая " + "ж" * (320 - len("строка\nвторая\u202e  "))
        self.assertEqual(received["body"], expected_body)
        self.assertEqual(received["appname"], "Halvex")
        lines = self.notification_lines("shown ")[before:]
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r'^shown id=\d+ title="Новое сообщение" body="строка вторая ж+" '
                                   r'channel=None server=Some\("12"\)$')

    def test_click_brings_the_hidden_window_forward_with_the_target(self):
        self.assertEqual(self.show(title="Чат", body="сообщение", serverId="77", channelId="5")["shown"], True)
        self.wait_displayed(1)
        self.assertTrue(self.s.invoke("hide_main_window").ok)
        self.wait_visible(False)
        mark = self.s.event_mark()
        self.click_first()
        self.wait_visible(True)
        events = self.s.wait_events(mark, "notification-clicked", 1)
        self.assertEqual([e["payload"] for e in events], [{"channelId": "5", "serverId": "77"}])
        state = self.s.invoke("host:window_state").value
        self.assertFalse(state["minimized"])
        line = self.s.wait_log("notifications.log", lambda m: m.startswith("click "))[-1]
        self.assertRegex(line, r'^click id=Some\(\d+\) target=Some\(NotificationTarget \{ server_id: '
                               r'Some\("77"\), channel_id: Some\("5"\) \}\)$')

    def test_seventeenth_notification_pushes_out_the_first(self):
        for i in range(1, 18):
            self.assertTrue(self.show(title=f"n{i}", body=f"text {i}", channelId=str(100 + i))["shown"])
        self.wait_displayed(17)
        mark = self.s.event_mark()
        # The first one's own data still leads to its channel.
        self.click_first()
        events = self.s.wait_events(mark, "notification-clicked", 1)
        self.assertEqual([e["payload"] for e in events], [{"channelId": "101", "serverId": None}])

    def test_click_without_a_target_of_its_own_goes_to_the_newest(self):
        # The first notification has no target; the next sixteen push it out
        # of the remembered ones, so its click falls back to the newest.
        self.assertTrue(self.show(title="first", body="no target")["shown"])
        for i in range(2, 18):
            self.assertTrue(self.show(title=f"n{i}", body=f"text {i}", serverId=str(i))["shown"])
        self.wait_displayed(17)
        mark = self.s.event_mark()
        self.click_first()
        events = self.s.wait_events(mark, "notification-clicked", 1)
        self.assertEqual([e["payload"] for e in events], [{"channelId": None, "serverId": "17"}])

    def test_empty_text_shows_nothing(self):
        before = len(self.s.log_messages("notifications.log"))
        answer = self.show(title="   ", body="\u200b")
        self.assertEqual(answer, {"shown": False, "permission": "granted", "reason": "пустой текст"})
        time.sleep(0.5)
        self.assertEqual(self.displayed(), 0)
        self.assertEqual(len(self.s.log_messages("notifications.log")), before)

    def test_permission_commands(self):
        before = self.notification_lines("request_permission")
        for command in ("notification_permission", "request_notification_permission"):
            answer = self.s.invoke(command)
            self.assertTrue(answer.ok, answer)
            self.assertEqual(answer.value, {"supported": True, "permission": "granted"})
        self.assertEqual(self.notification_lines("request_permission"), before + ["request_permission -> granted"])

    def test_demo_panel_shows_a_notification_and_its_click(self):
        self.s.js("document.getElementById('notify-hide').checked = false;"
                  "document.getElementById('notify-show').click(); return null;")
        self.wait_displayed(1)
        self.s._wait(lambda: self.s.js("return document.getElementById('notify-answer').textContent") == "shown",
                     10, "the panel's answer")
        self.click_first()
        clicked = self.s._wait(lambda: self.s.js(
            "const p = document.getElementById('notify-clicked');"
            "return p.dataset.channelId ? [p.dataset.serverId, p.dataset.channelId] : null;"), 10, "the panel's click")
        self.assertEqual(clicked, ["1", "42"])

    def test_texts_reach_the_server_as_text(self):
        # A server that reads the body as markup gets it escaped, so that
        # it shows exactly the cleaned text; one that does not gets it as
        # it is. The title is plain text for every server.
        title = "Tom & <Jerry>"
        cases = (("actions,body,body-markup,body-hyperlinks,body-images", True, ["default", "Открыть"]),
                 ("body", False, []))
        for caps, markup, actions in cases:
            with self.subTest(caps=caps), self.other_server("--caps", caps) as record:
                self.assertEqual(self.show(title=title, body=MARKUP_TEXT, channelId="7"),
                                 {"shown": True, "permission": "granted"})
                got = self.received(record, 1)[0]
                self.assertEqual(got["summary"], title)
                self.assertEqual(got["app_name"], "Halvex")
                self.assertEqual(got["actions"], actions)
                self.assertIn("desktop-entry", got["hints"])
                if markup:
                    # What a markup server shows: the text of the parsed body.
                    shown = ET.fromstring(f"<markup>{got['body']}</markup>")
                    self.assertEqual((shown.text, [child.tag for child in shown]), (MARKUP_TEXT, []), got["body"])
                else:
                    self.assertEqual(got["body"], MARKUP_TEXT)

    def test_dunst_shows_markup_characters_literally(self):
        caps = self.s.x("gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                        "/org/freedesktop/Notifications", "--method",
                        "org.freedesktop.Notifications.GetCapabilities")
        if "body-markup" not in caps:
            self.skipTest(f"this dunst reads no markup: {caps.strip()}")
        self.assertTrue(self.show(title="m", body=MARKUP_TEXT)["shown"])
        self.wait_displayed(1)
        self.dunst("close-all")
        received = self.history()[0]["body"]
        shown = ET.fromstring(f"<markup>{received}</markup>")
        self.assertEqual((shown.text, list(shown)), (MARKUP_TEXT, []), received)

    def test_a_server_that_never_answers_leaves_the_window_answering(self):
        with self.other_server("--hang"):
            result = self.s.js(UNANSWERED_SHOW_JS, timeout_s=90)
            self.assertIsNone(result["settled"], result)
            self.assertEqual(result["run"], 10, result)
            # The page still gets the Part's answer, once the call gives up.
            answer = self.s._wait(lambda: self.s.js("return window.hxHungShow"), 60,
                                  "the unanswered notification's answer", 0.5)
        self.assertEqual((answer.get("shown"), answer.get("permission")), (False, "granted"), answer)
        self.assertTrue(answer["reason"].startswith("тост не создался: "), answer)
        error = answer["reason"].removeprefix("тост не создался: ")
        self.assertTrue(self.s.wait_log("notifications.log", lambda m: m.startswith("show id=")
                                         and m.endswith(f" error: {error}")), error)
        # A server that answers again is used at once.
        with self.other_server("--caps", "body") as record:
            self.assertTrue(self.show(title="again", body="shown")["shown"])
            self.assertEqual(self.received(record, 1)[0]["body"], "shown")
