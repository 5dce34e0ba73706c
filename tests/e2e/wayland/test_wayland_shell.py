"""The shell on a Wayland desktop: a native client of the compositor that
touches no X server, its tray icon through StatusNotifierItem."""

from hxwayland import IDENTIFIER, WaylandTestCase


class NativeWaylandTest(WaylandTestCase):
    def test_the_window_is_a_native_wayland_toplevel_named_by_the_desktop_entry(self):
        view = self.s._wait(self.s.shell_view, 20, "the shell's window in the compositor")
        # An XWayland window would be "xwayland", with a window class instead.
        self.assertEqual(view["shell"], "xdg_shell")
        self.assertEqual(view["app_id"], IDENTIFIER)
        self.assertEqual(view["name"], "Halvex")
        self.assertTrue(view["visible"])

    def test_the_page_answers(self):
        answer = self.s.invoke("clear_push_to_talk")
        self.assertTrue(answer.ok, str(answer))
        self.assertIsNone(answer.value)

    def test_the_tray_icon_is_a_status_notifier_item_of_the_compositors_bar(self):
        def registered():
            out = self.s.bus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                  "RegisteredStatusNotifierItems")
            return out if "@as []" not in out else None
        self.assertTrue(self.s._wait(registered, 15, "the shell's item at the watcher"))


class NoXServerTest(WaylandTestCase):
    """With an X server beside the compositor (DISPLAY set, as XWayland
    sets it), a shell whose desktop portal serves everything never
    connects to it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.s.start_x_stand_in()
        cls.s.stop_shell()

    @classmethod
    def tearDownClass(cls):
        cls.s.stop_using_x()
        cls.s.stop_shell()

    def test_the_shell_and_its_web_processes_hold_no_x_connection(self):
        self.s._wait(self.s.shell_view, 20, "the shell's window in the compositor")
        # Set-up has bound the mute shortcut through the portal by now.
        self.s.wait_log("screen-capture.log", lambda m: m.startswith("[mute] "), 15)
        answer = self.s.invoke("set_push_to_talk_key", {"combo": "Ctrl+Alt+KeyP"})
        self.assertTrue(answer.ok, str(answer))
        self.assertEqual(self.s.shell_view()["shell"], "xdg_shell")
        self.assertEqual(self.s.x_clients_of_shell(), [])
        self.s.invoke("clear_push_to_talk")


class WindowActivationTest(WaylandTestCase):
    """Bringing the window forward on Wayland: a later launch hands its
    activation token over, and the hidden window maps again."""

    def tearDown(self):
        self.s.invoke("set_start_minimized", {"enabled": False})
        self.s.invoke("show_main_window")

    def test_a_second_launch_brings_the_hidden_window_back(self):
        self.s._wait(self.s.shell_view, 20, "the shell's window in the compositor")
        self.assertTrue(self.s.invoke("hide_main_window").ok)
        self.s._wait(lambda: self.s.shell_view() is None, 10, "the window to leave the compositor")
        self.s.env["XDG_ACTIVATION_TOKEN"] = "hx-test-token"
        try:
            self.assertEqual(self.s.launch_second(), 0)
        finally:
            self.s.env.pop("XDG_ACTIVATION_TOKEN", None)
        view = self.s._wait(self.s.shell_view, 10, "the window back in the compositor")
        self.assertTrue(view["visible"])
        self.assertEqual(view["shell"], "xdg_shell")

    def test_the_second_launchs_token_goes_to_xdg_activation(self):
        # The shell's own side of the protocol, as the client library logs it.
        self.s.env["WAYLAND_DEBUG"] = "client"
        try:
            self.restart_shell()
        finally:
            self.s.env.pop("WAYLAND_DEBUG", None)
        log = self.s.root / "out" / f"halvex-{self.s.shell_runs}.log"
        self.s.env["XDG_ACTIVATION_TOKEN"] = "hx-token-of-the-launcher"
        try:
            self.assertEqual(self.s.launch_second(), 0)
        finally:
            self.s.env.pop("XDG_ACTIVATION_TOKEN", None)
        self.s._wait(lambda: 'activate("hx-token-of-the-launcher"' in log.read_text(errors="replace"), 10,
                     "the token's activation request")
        self.restart_shell()  # without the protocol log

    def test_start_minimized_maps_no_window_until_a_second_launch(self):
        self.assertTrue(self.s.invoke("set_start_minimized", {"enabled": True}).ok)
        self.restart_shell()
        self.assertTrue(self.s.invoke("clear_push_to_talk").ok)
        self.assertIsNone(self.s.shell_view())
        self.assertEqual(self.s.launch_second(), 0)
        self.assertTrue(self.s._wait(self.s.shell_view, 10, "the window in the compositor")["visible"])


# A notification server of protocol version 1.2: it shows
# nothing, and on a line "click ID TOKEN" from the test it sends the click's
# activation token and then the click itself, as such servers do.
CLICKING_SERVER = r"""
import sys
from gi.repository import Gio, GLib
NAME, PATH = "org.freedesktop.Notifications", "/org/freedesktop/Notifications"
XML = '''<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>'''
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
shown = [0]
def call(conn, sender, path, iface, method, params, inv):
    if method == "GetCapabilities": inv.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation": inv.return_value(GLib.Variant("(ssss)", ("hx", "hx", "1", "1.2")))
    elif method == "Notify":
        shown[0] += 1
        inv.return_value(GLib.Variant("(u)", (shown[0],)))
        print("shown", shown[0], flush=True)
    else: inv.return_value(None)
bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, None, None)
def line(channel, condition):
    words = sys.stdin.readline().split()
    if not words: loop.quit(); return False
    nid = int(words[1])
    bus.emit_signal(None, PATH, NAME, "ActivationToken", GLib.Variant("(us)", (nid, words[2])))
    bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
    return True
GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, line)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.REPLACE, lambda *a: print("ready", flush=True), None)
loop.run()
"""


class NotificationActivationTest(WaylandTestCase):
    def test_a_clicks_activation_token_goes_to_xdg_activation(self):
        import subprocess
        server = subprocess.Popen(["/usr/bin/python3", "-c", CLICKING_SERVER], env=self.s.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(server.stdout.readline().strip(), "ready")
            self.s.env["WAYLAND_DEBUG"] = "client"
            try:
                self.restart_shell()
            finally:
                self.s.env.pop("WAYLAND_DEBUG", None)
            log = self.s.root / "out" / f"halvex-{self.s.shell_runs}.log"
            answer = self.s.invoke("show_notification", {"title": "t", "body": "b", "serverId": "7",
                                                         "channelId": "8"})
            self.assertTrue(answer.ok and answer.value["shown"], str(answer))
            nid = server.stdout.readline().split()[1]
            mark = self.s.event_mark()
            server.stdin.write(f"click {nid} hx-token-of-the-click\n")
            server.stdin.flush()
            clicked = self.s.wait_events(mark, "notification-clicked", 1)
            self.assertEqual([e["payload"] for e in clicked], [{"channelId": "8", "serverId": "7"}])
            self.s._wait(lambda: 'activate("hx-token-of-the-click"' in log.read_text(errors="replace"), 10,
                         "the click's activation request")
        finally:
            server.stdin.close()
            server.wait(10)
            self.restart_shell()  # without the protocol log
