"""The bundled demo client, as the shell opens it."""

import json
import unittest

from hxe2e import APP_URL, FOREIGN, VERSION, ShellTestCase


class DemoClientTest(ShellTestCase):
    def test_demo_reports_its_first_answered_command(self):
        report = self.s.state.wait_for(lambda: self.s.state.reports[:1], 30)
        self.assertTrue(report, "the demo never called /report")
        self.assertEqual(report[0]["shell"], VERSION)
        self.assertEqual(report[0]["href"], APP_URL)

    def test_demo_shows_the_shell_state(self):
        self.s.js("for (let i = 0; i < 50 && document.getElementById('bridge-badge').textContent"
                  " === 'connecting…'; i++) await agent.sleep(100); return null;")
        shown = self.s.js(
            "const t = (id) => document.getElementById(id).textContent;"
            "return { badge: t('bridge-badge'), name: t('st-name'), version: t('st-version'),"
            " window: t('st-window'), listenFailures: [...document.querySelectorAll('#events-log li')]"
            "   .filter((li) => li.textContent.includes('listen failed')).length };")
        self.assertEqual(shown["badge"], "connected to the shell")
        self.assertEqual(shown["name"], "Halvex")
        self.assertEqual(shown["version"], VERSION)
        self.assertIn("visible", shown["window"])
        self.assertEqual(shown["listenFailures"], 0)

    def test_demo_without_the_bridge_says_so(self):
        since = len(self.s.state.hellos)
        self.s.js("const f = document.createElement('iframe');"
                  f"f.src = {json.dumps(FOREIGN + '/app/?target=demo-frame')};"
                  "f.style.width = '900px'; f.style.height = '300px'; document.body.append(f); return null;")
        hello = self.s.wait_hello(since, lambda h: h.get("target") == "demo-frame", 30, "the framed demo")
        if hello["bridge"] != "undefined":
            self.skipTest("frames see a (refusing) bridge here; the no-bridge view needs a plain browser")
        shown = self.s.js(
            "await agent.sleep(300); const t = (id) => document.getElementById(id);"
            "return { badge: t('bridge-badge').textContent, banner: !t('no-shell').hidden };",
            target="demo-frame", page=hello["page"])
        self.assertEqual(shown, {"badge": "not running inside the shell", "banner": True})


if __name__ == "__main__":
    unittest.main()
