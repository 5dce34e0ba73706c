"""Desktop notifications through the session's real notification server
(dunst): the texts it receives, and a click on a notification, made with
`dunstctl action`, which invokes the notification's "default" action."""

import json
import time

from hxe2e import ShellTestCase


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
