"""The command bridge as the web client meets it: who may call, what comes
back, and how events and channels reach the page."""

import json
import re
import shutil
import subprocess
import unittest

from catalogue import (APP_COMMANDS, FACILITY_COMMANDS, HOST_COMMANDS,
                       SERVICE_COMMANDS, UNGRANTED_APP_COMMANDS)
from hxe2e import (AGENT_PATH, APP_URL, FOREIGN, IDENTIFIER, PLAIN, SECOND, SERVICE, VERSION,
                   ShellTestCase)


def acl(command: str) -> str:
    return f"Command {command} not allowed by ACL"


class ServiceOriginTest(ShellTestCase):
    """Every command of the table is reachable from the web client."""

    def test_every_command_answers_from_the_service_origin(self):
        answers = []
        self.addCleanup(lambda: (self.s.root / "out" / "sweep.json").write_text(
            json.dumps(answers, ensure_ascii=False, indent=1)))
        for command, args in SERVICE_COMMANDS:
            with self.subTest(command=command):
                answer = self.s.invoke(command, args, timeout_s=60)
                answers.append({"command": command, "ok": answer.ok,
                                "value": answer.value if answer.ok else answer.error})
                self.assertAnswered(answer, command)
                if not answer.ok:
                    self.assertEqual(answer.error_type, "string", f"{command}: rejection is not a string")

    def test_host_identity_commands(self):
        cases = [
            ("host:app_name", "Halvex"),
            ("host:app_version", VERSION),
            ("host:app_identifier", IDENTIFIER),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                answer = self.s.invoke(command)
                self.assertTrue(answer.ok, f"{command}: {answer}")
                self.assertEqual(answer.value, expected)

    def test_window_state_is_readable(self):
        answer = self.s.invoke("host:window_state")
        self.assertTrue(answer.ok, str(answer))
        for key in ("visible", "minimized", "focused", "title", "inner_width", "inner_height", "scale_factor"):
            self.assertIn(key, answer.value)
        self.assertEqual(answer.value["title"], "Halvex")
        self.assertTrue(answer.value["visible"])

    def test_main_window_opens_the_app_page_with_the_shell_version(self):
        self.s.navigate(APP_URL)
        href = self.s.js("return location.href")
        self.assertEqual(href, APP_URL)

    def test_second_service_domain_has_the_same_rights(self):
        hello = self.s.navigate(f"{SECOND}{AGENT_PATH}")
        self.assertEqual(hello["origin"], SECOND)
        self.assertEqual(hello["listen"], "ok")
        for command in ("get_start_minimized", "host:app_name"):
            with self.subTest(command=command):
                answer = self.s.invoke(command)
                self.assertTrue(answer.ok, f"{command}: {answer}")

    def test_extra_argument_keys_are_ignored(self):
        answer = self.s.invoke("show_main_window", {"foo": 1})
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)

    def test_unknown_name_differing_in_case_is_not_found(self):
        answer = self.s.invoke("Show_Main_Window")
        self.assertFalse(answer.ok)
        self.assertEqual(answer.error, "Command Show_Main_Window not found")


class RefusalTest(ShellTestCase):
    """Calls from outside the web client's top frame, or of ungranted commands."""

    def test_ungranted_commands_are_refused_on_the_service_origin(self):
        cases = [(c, {"content": "journal"} if c == "save_telemetry_log" else {})
                 for c in UNGRANTED_APP_COMMANDS] + FACILITY_COMMANDS
        for command, args in cases:
            with self.subTest(command=command):
                answer = self.s.invoke(command, args)
                self.assertFalse(answer.ok, f"{command} was admitted: {answer}")
                self.assertEqual(answer.error, acl(command))
        self.assertNotIn("https://example.test/", self.s.opened_urls())

    def test_untrusted_pages_get_no_bridge(self):
        # Another port of the service host (WebKit's injection patterns
        # cannot tell ports apart) and plain http on the service host: both
        # stay in the window, neither is trusted.
        for url in (f"{FOREIGN}{AGENT_PATH}", f"{PLAIN}{AGENT_PATH}"):
            with self.subTest(url=url):
                hello = self.s.navigate(url)
                self.assertEqual(hello["origin"], url[:-len(AGENT_PATH)])
                self.assertEqual(hello["bridge"], "undefined")
                self.assertEqual(hello["listen"], "no bridge")
                self.assertEqual(self.s.js("return typeof window.__halvexNative"), "undefined")

    def test_iframes_inside_the_service_page_cannot_call(self):
        cases = [
            ("cross-origin", f"{FOREIGN}{AGENT_PATH}?target=frame-foreign"),
            ("same-origin", f"{SERVICE}{AGENT_PATH}?target=frame-same"),
        ]
        for name, url in cases:
            with self.subTest(frame=name):
                target = url.rsplit("=", 1)[1]
                since = len(self.s.state.hellos)
                self.s.js("const f = document.createElement('iframe');"
                          f"f.src = {json.dumps(url)}; document.body.append(f); return null;")
                hello = self.s.wait_hello(since, lambda h: h.get("target") == target, 30, f"{name} frame")
                outcome = self.s.js(
                    "if (!window.halvex) return 'no bridge';"
                    "try { await window.halvex.invoke('show_main_window', {}); return 'admitted'; }"
                    "catch (e) { return e; }", target=target, page=hello["page"])
                self.assertIn(outcome, ("no bridge", acl("show_main_window")),
                              f"{name} frame reached the bridge: {outcome!r}")


# Messages written by hand to the bridge's message handler, which WebKit
# exposes to every frame of every page: none carries the page's token.
FORGED = (
    "const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvex;"
    "if (!port) return 'no handler';"
    "const call = 'i[\"set_start_minimized\",{\"enabled\":true}]';"
    "const cases = {"
    "  empty: '', noToken: call, guessed: '0'.repeat(48) + call, shortToken: 'abc' + call,"
    "  oldEnvelope: JSON.stringify({ t: '', k: 'i', c: 'set_start_minimized', a: { enabled: true } }),"
    "  notAString: { t: '', k: 'i' }, oversized: '0'.repeat(48) + 'i' + 'x'.repeat(5 * 1024 * 1024) };"
    "const out = {};"
    "for (const [name, message] of Object.entries(cases)) {"
    "  try { out[name] = await port.postMessage(message); } catch (e) { out[name] = 'threw ' + e; } }"
    "return out;")

FORGED_ANSWERS = {
    "empty": "ebridge message refused",
    "noToken": "ebridge message refused",
    "guessed": "ebridge message refused",
    "shortToken": "ebridge message refused",
    "oldEnvelope": "ebridge message refused",
    "notAString": "emalformed bridge message",
    "oversized": "ebridge message too large",
}

# Stream requests to the private scheme with no ticket, an empty one or a
# guessed one, for a channel that exists.
STREAM_PROBES = (
    "const probe = async (url) => {"
    "  try { const r = await fetch(url, { cache: 'no-store' }); return 'status ' + r.status; }"
    "  catch (e) { return 'refused'; } };"
    "const base = 'halvex://channel/' + id;"
    "return { none: await probe(base), empty: await probe(base + '?t='),"
    "         guessed: await probe(base + '?t=' + '0'.repeat(48)) };")


class BridgeIsolationTest(ShellTestCase):
    """Only the bridge script of a trusted top-level document reaches the
    native side, and its token never reaches page code."""

    def setUp(self):
        super().setUp()
        answer = self.s.invoke("set_start_minimized", {"enabled": False})
        self.assertTrue(answer.ok, str(answer))

    def assertNothingRan(self):
        answer = self.s.invoke("get_start_minimized")
        self.assertEqual((answer.ok, answer.value), (True, False), "a forged call ran")

    def open_frame(self, url: str, target: str) -> dict:
        since = len(self.s.state.hellos)
        self.s.js("const f = document.createElement('iframe');"
                  f"f.src = {json.dumps(url)}; document.body.append(f); return null;")
        return self.s.wait_hello(since, lambda h: h.get("target") == target, 30, f"frame {target}")

    def test_forged_messages_from_a_cross_origin_frame_are_refused(self):
        hello = self.open_frame(f"{FOREIGN}{AGENT_PATH}?target=frame-forge", "frame-forge")
        self.assertEqual(hello["bridge"], "undefined")
        out = self.s.js(FORGED, target="frame-forge", page=hello["page"], timeout_s=60)
        self.assertNotEqual(out, "no handler", "the frame cannot post at all; nothing was tried")
        self.assertEqual(out, FORGED_ANSWERS)
        self.assertNothingRan()

    def test_forged_messages_from_the_trusted_page_itself_are_refused(self):
        out = self.s.js(FORGED, timeout_s=60)
        self.assertEqual(out, FORGED_ANSWERS)
        self.assertNothingRan()

    def test_channel_streams_need_their_ticket(self):
        results = self.s.js(
            "const ch = new hx.Channel(() => {}); const id = ch.id;"
            "await agent.sleep(500);" + STREAM_PROBES, timeout_s=60)
        self.assertEqual(results, {"none": "refused", "empty": "refused", "guessed": "refused"})
        # The page can read the addresses it fetched back from its resource
        # timing; the ticket in them is spent.
        replays = self.s.js(
            "const urls = performance.getEntriesByType('resource').map((e) => e.name)"
            "  .filter((u) => u.startsWith('halvex://channel/'));"
            "const out = [];"
            "for (const u of urls) { try { const r = await fetch(u, { cache: 'no-store' });"
            "  out.push(u + ' -> status ' + r.status); } catch (e) { out.push(u + ' -> refused'); } }"
            "return out;")
        self.assertTrue(all(r.endswith(" -> refused") for r in replays), replays)

    def test_cross_origin_frame_cannot_open_channel_streams(self):
        id_ = self.s.js("const ch = new hx.Channel(() => {}); window.__keep = ch; return ch.id;")
        hello = self.open_frame(f"{FOREIGN}{AGENT_PATH}?target=frame-stream", "frame-stream")
        results = self.s.js(f"const id = {int(id_)};" + STREAM_PROBES, target="frame-stream",
                            page=hello["page"], timeout_s=60)
        self.assertEqual(results, {"none": "refused", "empty": "refused", "guessed": "refused"})

    def test_page_prototypes_never_see_the_token(self):
        hello = self.s.navigate(f"{SERVICE}/_test/pages/prototypes.html")
        self.assertEqual(hello["bridge"], "object")
        self.assertEqual(hello["listen"], "ok")
        outcome = self.s.js(
            "const marker = { nested: [{ deep: true }], list: [1, 2] };"
            "const value = await hx.invoke('get_start_minimized', marker);"
            "const ch = new hx.Channel(() => {});"
            "await hx.emit('e2e-local', { payload: [marker] });"
            "await agent.sleep(500);"
            "const texts = []; const walked = new Set();"
            "const walk = (v, depth) => {"
            "  if (typeof v === 'string') { texts.push(v); return; }"
            "  if (!v || typeof v !== 'object' || depth > 4 || walked.has(v)) return;"
            "  walked.add(v);"
            "  for (const k of Reflect.ownKeys(v)) {"
            "    if (typeof k === 'string') texts.push(k);"
            "    let x; try { x = v[k]; } catch (e) { continue; } walk(x, depth + 1); } };"
            "for (const s of window.__seen) walk(s.value, 0);"
            "return { value, hooks: [...new Set(window.__seen.map((s) => s.hook))].sort(),"
            "         sawMarker: window.__seen.some((s) => s.value === marker),"
            "         tokenLike: texts.filter((t) => /[0-9a-f]{48}/.test(t)) };", timeout_s=60)
        self.assertIs(outcome["value"], False)
        self.assertTrue(outcome["sawMarker"], f"the hooks never ran: {outcome['hooks']}")
        self.assertIn("Object.prototype.toJSON", outcome["hooks"])
        self.assertEqual(outcome["tokenLike"], [])


class InvalidArgumentsTest(ShellTestCase):
    """Arguments of the wrong type end the call before the command runs."""

    CASES = [
        ("set_autostart", {"enabled": "yes"}, "enabled"),
        ("set_autostart", {}, "enabled"),
        ("set_start_minimized", {"enabled": 1}, "enabled"),
        ("set_push_to_talk_key", {"combo": 5}, "combo"),
        ("open_external_url", {"url": None}, "url"),
        ("save_local_settings", {"settings": [], "volumes": {}}, "settings"),
        ("save_local_settings", {"settings": {}}, "volumes"),
        ("start_process_capture", {"pid": "12", "onData": "$channel:bad-pid"}, "pid"),
        ("start_process_capture", {"pid": 12}, "onData"),
        ("start_process_capture", {"pid": -1, "onData": "$channel:neg-pid"}, "pid"),
        ("start_process_capture", {"pid": 4294967296, "onData": "$channel:big-pid"}, "pid"),
        ("start_video_capture", {"sourceId": "screen:0", "width": 1.5, "fps": 5, "quality": 0.5,
                                 "onData": "$channel:bad-width"}, "width"),
        ("diagnose_system_capture", {"path": "/tmp/x.wav", "seconds": "2"}, "seconds"),
        ("diagnose_system_capture", {"pid": "1", "path": "/tmp/x.wav", "seconds": 1}, "pid"),
        ("show_notification", {"title": "t"}, "body"),
        ("save_telemetry_log", {}, None),  # refused by the access check first
    ]

    def test_invalid_arguments(self):
        for command, args, key in self.CASES:
            with self.subTest(command=command, args=args):
                answer = self.s.invoke(command, args)
                self.assertFalse(answer.ok, f"{command} accepted {args}: {answer}")
                if key is None:
                    self.assertEqual(answer.error, acl(command))
                else:
                    prefix = f"invalid args `{key}` for command `{command}`: "
                    self.assertTrue(answer.error.startswith(prefix) and len(answer.error) > len(prefix),
                                    f"{answer.error!r} does not start with {prefix!r}")

    def test_malformed_channel(self):
        answer = self.s.invoke("start_video_capture", {"sourceId": "screen:0", "width": 320, "fps": 5,
                                                       "quality": 0.5, "onData": "not-a-channel"})
        self.assertFalse(answer.ok, str(answer))
        self.assertRegex(answer.error, re.escape("invalid args `onData` for command `start_video_capture`: ")
                         + re.escape("invalid channel value `not-a-channel`, expected a string in the `")
                         + r".+ID` format$")

    def test_deeply_nested_messages_are_refused_and_the_shell_keeps_answering(self):
        # Built level by level. The page's own serialiser gives up somewhere
        # below 100k levels, so the deepest it still takes (nine tenths of
        # it, for the bridge's own frames) is what a page can really post;
        # an event's payload would be written back to the page, which walks
        # every level.
        out = self.s.js(
            "const build = (n, wrap) => { let v = 1; for (let i = 0; i < n; i++) v = wrap(v); return v; };"
            "const fits = (v) => { try { JSON.stringify(v); return true; } catch (e) { return false; } };"
            "let depth = 100000;"
            "while (depth > 300 && !fits(build(depth, (v) => [v]))) depth = Math.floor(depth * 0.9);"
            "depth = Math.floor(depth * 0.9);"
            "const send = async (value) => {"
            "  try { await hx.emit('e2e-local', value); return 'delivered'; } catch (e) { return String(e); } };"
            "return { depth,"
            "  arrays: await send(build(depth, (v) => [v])),"
            "  objects: await send(build(depth, (v) => ({ k: v }))),"
            "  hundredThousand: await send(build(100000, (v) => [v])),"
            "  after: await hx.invoke('host:app_version') };", timeout_s=120)
        self.assertGreater(out["depth"], 1000, "the page could not serialise a deep message at all")
        refused = "bridge message nested too deeply"
        self.assertEqual(out["arrays"], refused, out)
        self.assertEqual(out["objects"], refused, out)
        self.assertNotEqual(out["hundredThousand"], "delivered", out)
        self.assertEqual(out["after"], VERSION)

class EventTest(ShellTestCase):
    """Events reach listeners with their payload, in the order they were sent."""

    def test_listen_delivers_event_and_payload_in_order(self):
        mark = self.s.event_mark()
        self.s.js("const ps = []; for (let i = 1; i <= 25; i++)"
                  "  ps.push(hx.emit('e2e-local', { n: i, text: 'п' + i }));"
                  "await Promise.all(ps); return null;")
        got = self.s.wait_events(mark, "e2e-local", 25)
        self.assertEqual([e["payload"] for e in got], [{"n": i, "text": f"п{i}"} for i in range(1, 26)])

    def test_unlisten_stops_delivery(self):
        outcome = self.s.js(
            "const seen = []; const un = await hx.listen('e2e-local', (e) => seen.push(e.payload));"
            "await hx.emit('e2e-local', 1); await agent.sleep(300); un();"
            "await agent.sleep(100); await hx.emit('e2e-local', 2); await agent.sleep(500);"
            "return seen;")
        self.assertEqual(outcome, [1])

    def test_handler_receives_event_name(self):
        outcome = self.s.js(
            "return await new Promise(async (resolve) => {"
            "  await hx.listen('e2e-local', (e) => resolve(e));"
            "  await hx.emit('e2e-local', null); });")
        self.assertEqual(outcome.get("event"), "e2e-local")
        self.assertIsNone(outcome.get("payload"))


class ChannelChecks:
    """Channel messages arrive in send order, JSON and raw bytes alike, over
    the transport the subclass forces; the main log names that transport
    once the page has made a channel."""

    transport: str
    log_line: str

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.s.use_channel_transport(cls.transport)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.s.use_channel_transport(None)
        super().tearDownClass()

    def test_transport_is_logged(self):
        self.s.js("window.__keepChannel = new hx.Channel(() => {}); await agent.sleep(200); return null;")
        found = self.s.wait_log("screen-capture.log", lambda m: m.startswith("[channels] "), 10)
        self.assertTrue(found, "no channel transport in the log")
        self.assertEqual(found[-1], self.log_line)

    def capture(self, start: str, args: dict, stop: str, header_type: str, seconds: float = 2.0):
        answer = self.s.invoke(start, args, timeout_s=30)
        if not answer.ok:
            self.skipTest(f"{start} is not available here: {answer.error}")
        messages = self.s.js(f"await agent.sleep({int(seconds * 1000)}); return null;", timeout_s=seconds + 10)
        stopped = self.s.invoke(stop, {}, timeout_s=30)
        self.assertTrue(stopped.ok, f"{stop}: {stopped}")
        messages = self.s.js("return agent.channels['order'];")
        self.assertTrue(messages, "no channel message arrived")
        first = messages[0]
        self.assertEqual(first["kind"], "json", f"first message is not the header: {first}")
        self.assertEqual(first["value"].get("type"), header_type)
        rest = messages[1:]
        errors = [m for m in rest if m["kind"] == "json" and m["value"].get("type") == "error"]
        self.assertFalse(errors, f"capture reported an error: {errors}")
        self.assertTrue(rest and all(m["kind"] == "bytes" for m in rest),
                        f"expected raw-bytes messages after the header: {rest[:3]}")
        return first["value"], rest

    def test_video_capture_channel_order(self):
        header, frames = self.capture(
            "start_video_capture",
            {"sourceId": "screen:0", "width": 320, "fps": 10, "quality": 0.5, "onData": "$channel:order"},
            "stop_video_capture", "video-format")
        self.assertEqual(header["codec"], "jpeg")
        self.assertEqual(list(header), sorted(header), "header keys are not sorted")
        for f in frames:
            self.assertEqual(f["head"][:3], [0xFF, 0xD8, 0xFF], "frame is not a JPEG image")

    def test_channels_work_after_the_page_moved_to_another_site_and_back(self):
        # Each move to another site gives the page a new web process while
        # the old one still shows the last document; the channel of the
        # document that finally commits must still be delivered.
        for url in (f"{SECOND}{AGENT_PATH}?v=away", APP_URL, f"{SECOND}{AGENT_PATH}?v=again", APP_URL):
            self.s.navigate(url)
        header, frames = self.capture(
            "start_video_capture",
            {"sourceId": "screen:0", "width": 320, "fps": 10, "quality": 0.5, "onData": "$channel:order"},
            "stop_video_capture", "video-format")
        self.assertGreater(len(frames), 3, "too few frames after the moves")

    def test_system_audio_capture_channel_order(self):
        # The mix sends nothing while no program outside the shell plays, so
        # a player runs for the whole capture (an idle sink may take a couple
        # of seconds to hand over its first block).
        if not (shutil.which("paplay") and shutil.which("sox")):
            self.skipTest("paplay and sox are needed for a sound to capture")
        tone = self.s.root / "out" / "bridge-tone.wav"
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(tone), "synth", "30", "sine", "500", "gain", "-10"],
                       check=True)
        player = subprocess.Popen(["paplay", str(tone)], env=self.s.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            header, chunks = self.capture("start_system_capture", {"onData": "$channel:order"},
                                          "stop_process_capture", "format", seconds=6.0)
        finally:
            player.terminate()
            player.wait(5)
        self.assertTrue(all(c["length"] > 0 for c in chunks))


class ChannelExtensionTest(ChannelChecks, ShellTestCase):
    transport = "extension"
    log_line = "[channels] каналы страницы идут через общую память веб-расширения"


# A worker of the page holds untouched ArrayBuffers, from 256 MiB halving
# down to one byte, until the engine refuses each size (a few dozen GiB of
# address space, little memory); the room is the whole web process's, and
# ending the worker gives it back.
FILL_ARRAY_BUFFER_ROOM = (
    "const code = 'const hog = [];"
    "  for (let size = 256 * 1024 * 1024; size >= 1; size = Math.floor(size / 2)) {"
    "    for (;;) { try { hog.push(new ArrayBuffer(size)); } catch (e) { break; } } }"
    "  postMessage(hog.length);';"
    "const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));"
    "window.__hog = worker;"
    "const held = await new Promise((resolve, reject) => {"
    "  worker.onmessage = (e) => resolve(e.data); worker.onerror = (e) => reject(e.message); });"
    "return held;")
RELEASE_ROOM = (
    "if (window.__hog) window.__hog.terminate();"
    "window.__hog = null;"
    "for (;;) { try { new ArrayBuffer(4 * 1024 * 1024); return null; } catch (e) {}"
    "  await agent.sleep(100); }")
LOST_MESSAGE = "сообщение канала потеряно: странице не хватило памяти для его байтов"
LOST_LINE = "[channels] странице не хватило памяти для сообщения канала: оно пропущено, канал получил ошибку"


class ChannelExtensionHostilePageTest(ShellTestCase):
    """The page's script, or a frame in its web process, is not trusted with
    the shared memory's messages: using up the engine's room for byte
    messages costs the page those messages, not its web process."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.s.use_channel_transport("extension")

    @classmethod
    def tearDownClass(cls) -> None:
        cls.s.use_channel_transport(None)
        super().tearDownClass()

    def start_share(self, channel: str) -> None:
        answer = self.s.invoke("start_video_capture", {"sourceId": "screen:0", "width": 320, "fps": 10,
                                                       "quality": 0.5, "onData": f"$channel:{channel}"}, timeout_s=30)
        if not answer.ok:
            self.s.js(RELEASE_ROOM, timeout_s=120)
            self.skipTest(f"start_video_capture is not available here: {answer.error}")

    def messages(self, channel: str) -> list[dict]:
        return self.s.js(f"return agent.channels[{json.dumps(channel)}] || [];")

    def test_byte_messages_without_room_in_the_page_are_lost_and_later_ones_arrive(self):
        page = self.s.page
        filled = self.s.js(FILL_ARRAY_BUFFER_ROOM, timeout_s=120)
        self.assertTrue(self.s.js("try { new ArrayBuffer(65536); return false; } catch (e) { return true; }"),
                        f"the engine still has room: {filled}")
        lost_error = {"kind": "json", "value": {"message": LOST_MESSAGE, "type": "error"}}
        self.start_share("room")
        try:
            self.s._wait(lambda: self.messages("room").count(lost_error) > 3, 30, "frames lost for want of room", 0.5)
            self.assertTrue(self.s.wait_log("screen-capture.log", lambda m: m == LOST_LINE, 20),
                            "the lost message is not logged")
            # Still the same document in the same web process.
            self.assertEqual(self.s.js("return agent.page;"), page)
            self.assertEqual(self.s.invoke("stop_video_capture", {}, timeout_s=30).value, True)
            # Ending the worker gives most of the room back (the engine may
            # keep some sizes of buffer scarce): a new share's messages
            # arrive through the same memory, its header first.
            self.s.js(RELEASE_ROOM, timeout_s=120)
            self.start_share("again")
            again = self.s._wait(lambda: (lambda m: m if len(m) > 3 else None)(self.messages("again")),
                                 30, "messages of a share started later", 0.5)
            self.assertEqual(again[0]["kind"], "json")
            self.assertEqual(again[0]["value"].get("type"), "video-format")
            self.assertTrue(all(m["kind"] == "bytes" or m == lost_error for m in again[1:]), again[1:4])
        finally:
            self.s.js(RELEASE_ROOM, timeout_s=120)
            self.s.invoke("stop_video_capture", {}, timeout_s=30)
        self.assertEqual(self.s.js("return agent.page;"), page)
        self.assertEqual(self.s.log_messages("screen-capture.log").count(LOST_LINE), 1,
                         "the lost messages are logged more than once")

    def test_an_untrusted_document_gets_no_shared_memory(self):
        # The window keeps another port of the service host, but the page
        # there is not trusted: its web extension's hello is refused.
        refused = "[channels] общая память для каналов не создана: страница не из доверенных"
        before = self.s.log_messages("screen-capture.log").count(refused)
        self.s.navigate(f"{FOREIGN}{AGENT_PATH}")
        self.assertTrue(self.s.wait_log("screen-capture.log", lambda m: m == refused, 20)[before:],
                        "the untrusted document's hello was answered")
        # The next trusted document has its own again.
        route = "[channels] каналы страницы идут через общую память веб-расширения"
        routes = self.s.log_messages("screen-capture.log").count(route)
        self.s.navigate(APP_URL)
        self.s.js("window.__keepChannel = new hx.Channel(() => {}); return null;")
        self.assertTrue(self.s.wait_log("screen-capture.log", lambda m: m == route, 10)[routes:],
                        "the trusted document's channels do not go through its shared memory")


class ChannelStreamTest(ChannelChecks, ShellTestCase):
    transport = "stream"
    log_line = "[channels] каналы страницы идут потоком halvex://channel"


class ChannelEvaluateTest(ChannelChecks, ShellTestCase):
    transport = "evaluate"
    log_line = "[channels] каналы страницы идут через выполнение скриптов"


if __name__ == "__main__":
    unittest.main()
