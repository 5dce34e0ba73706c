"""GDBus plumbing the test desktop's portal backends share: the shape of a
backend method as the frontend calls it, and the Session object the
frontend asks a backend to serve for every session it creates. Imported by
the backends from their own folder (it is neither a *.portal file nor a
*-start script, so session.sh leaves it alone)."""
from gi.repository import Gio, GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"

SESSION_IFACE = "org.freedesktop.impl.portal.Session"

SESSION_XML = f"""
<node>
  <interface name="{SESSION_IFACE}">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_INFO = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]


def request_method(name, *args):
    """The introspection of a backend method: the request's handle, the
    session's handle, then `args` ((D-Bus type, name) pairs), answered with
    a response code and its results."""
    ins = [("o", "handle"), ("o", "session_handle"), *args]
    lines = [f'    <method name="{name}">']
    lines += [f'      <arg type="{kind}" name="{arg}" direction="in"/>' for kind, arg in ins]
    lines += ['      <arg type="u" name="response" direction="out"/>',
              '      <arg type="a{sv}" name="results" direction="out"/>',
              "    </method>"]
    return "\n".join(lines)


def export_session(connection, path, on_close):
    """Serves the Session object at `path` (version 1); its Close calls
    on_close(path) before it is answered. Returns the registration, which
    the backend unregisters when the session ends."""
    def on_call(_connection, _sender, call_path, _iface, _method, _params, invocation):
        on_close(call_path)
        invocation.return_value(None)

    return connection.register_object(path, SESSION_INFO, on_call, lambda *_: GLib.Variant("u", 1), None)
