#!/usr/bin/env python3
"""Loopback HTTPS server for the demo web client and the end-to-end tests.

Serves demo/ under /app/ so the shell's address
https://<service host>/app/?shell=<version> works, and records the demo's
first answered command on POST /report. With --test it also serves the
purpose-built pages of tests/e2e/pages/ under /_test/pages/ and a control
API: the harness queues JavaScript for a page, the page's agent script
long-polls for it, runs it next to the bridge and posts the result back.

Every listener binds to a loopback address only. The harness imports this
module and drives `ControlState` directly; run as a script it serves until
it is interrupted.
"""

from __future__ import annotations

import argparse
import http.server
import itertools
import json
import mimetypes
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
AGENT_TAG = b'<script src="/_test/pages/agent.js"></script>'
LOOPBACK = ("127.0.0.1", "127.0.0.2", "::1", "localhost")
LONG_POLL_S = 15.0

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".txt": "text/plain; charset=utf-8",
}


class ControlState:
    """What the pages told the server and what the harness asked of them.

    One condition guards everything: requests are few and short, and the
    harness mostly waits on it.
    """

    def __init__(self, report_file: Path | None = None):
        self.cond = threading.Condition()
        self.report_file = report_file
        self.reports: list[dict] = []
        self.hellos: list[dict] = []
        self.events: list[dict] = []
        self.event_seq: dict[str, int] = {}
        self.requests: list[dict] = []
        # Keys of /_test/fail addresses that currently drop the connection.
        self.failing: set[str] = set()
        self._jobs: list[dict] = []
        # Jobs handed to a poll but not yet acknowledged by the page, with
        # the time they go back to the queue. A page that navigates drops
        # its pending poll without the server noticing; the job the dead
        # poll took must not be lost.
        self._inflight: dict[int, tuple[dict, float]] = {}
        self._results: dict[int, dict] = {}
        self._ids = itertools.count(1)

    # --- page side -------------------------------------------------------
    def add_report(self, body: dict) -> None:
        with self.cond:
            body = dict(body, received=time.time())
            self.reports.append(body)
            if self.report_file is not None and len(self.reports) == 1:
                tmp = self.report_file.with_suffix(".tmp")
                tmp.write_text(json.dumps(body, ensure_ascii=False) + "\n", encoding="utf-8")
                os.replace(tmp, self.report_file)
            self.cond.notify_all()

    def add_hello(self, body: dict) -> None:
        with self.cond:
            self.hellos.append(dict(body, received=time.time()))
            self.cond.notify_all()

    def add_event(self, body: dict) -> None:
        with self.cond:
            # The test agent numbers its events per page and posts a failed one
            # again, so a number seen before is a repeat whose answer was lost.
            page, seq = body.get("page"), body.get("seq")
            last = self.event_seq.get(page, 0)
            if isinstance(seq, int):
                if seq <= last:
                    return
                if seq != last + 1:
                    print(f"[demo-server] events {last + 1}..{seq - 1} of page {page} never arrived",
                          file=sys.stderr, flush=True)
                self.event_seq[page] = seq
            self.events.append(dict(body, received=time.time()))
            self.cond.notify_all()

    def add_request(self, entry: dict) -> None:
        with self.cond:
            self.requests.append(entry)
            self.cond.notify_all()

    ACK_TIMEOUT_S = 2.0

    def next_job(self, page: str, target: str, timeout_s: float) -> dict | None:
        deadline = time.monotonic() + timeout_s
        with self.cond:
            while True:
                now = time.monotonic()
                for job_id, (job, due) in list(self._inflight.items()):
                    if due <= now:
                        del self._inflight[job_id]
                        self._jobs.insert(0, job)
                for i, job in enumerate(self._jobs):
                    if job["page"] == page or (job["page"] is None and job["target"] == target):
                        self._jobs.pop(i)
                        self._inflight[job["id"]] = (job, now + self.ACK_TIMEOUT_S)
                        return job
                left = deadline - now
                if left <= 0:
                    return None
                self.cond.wait(min(left, 0.25))

    def ack_job(self, job_id: int) -> bool:
        """The page got the job; False when it had been given out again."""
        with self.cond:
            return self._inflight.pop(job_id, None) is not None

    def add_result(self, body: dict) -> None:
        with self.cond:
            self._results[int(body["id"])] = body
            self.cond.notify_all()

    # --- harness side ----------------------------------------------------
    def post_job(self, code: str, target: str = "top", page: str | None = None) -> int:
        with self.cond:
            job_id = next(self._ids)
            self._jobs.append({"id": job_id, "code": code, "target": target, "page": page})
            self.cond.notify_all()
            return job_id

    def cancel_job(self, job_id: int) -> None:
        with self.cond:
            self._jobs = [j for j in self._jobs if j["id"] != job_id]
            self._inflight.pop(job_id, None)

    def wait_result(self, job_id: int, timeout_s: float) -> dict | None:
        return self.wait_for(lambda: self._results.pop(job_id, None), timeout_s)

    def wait_for(self, probe, timeout_s: float):
        """Waits until probe() (called under the lock) returns something truthy."""
        deadline = time.monotonic() + timeout_s
        with self.cond:
            while True:
                value = probe()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(min(left, 0.5))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "hx-demo-server"
    sys_version = ""

    # Set per listener by make_server().
    state: ControlState
    test_mode: bool
    listener_name: str
    updates = None  # update_server.UpdateFiles on the service listener, when given

    def setup(self) -> None:
        # The TLS handshake runs here, on the request's own thread, so one
        # slow client cannot stall the accept loop.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(30)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()

    def log_message(self, fmt: str, *args) -> None:  # noqa: D401 - quiet by default
        if getattr(self.server, "verbose", False):
            sys.stderr.write(f"[{self.listener_name}] {fmt % args}\n")

    # --- plumbing --------------------------------------------------------
    def _send(self, status: int, body: bytes = b"", ctype: str = "text/plain; charset=utf-8",
              extra: dict | None = None) -> None:
        self.send_response(status)
        if body or status not in (204, 304):
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _json(self, status: int, value) -> None:
        self._send(status, json.dumps(value, ensure_ascii=False).encode(), "application/json")

    def _read_json(self) -> dict:
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b"{}"
        try:
            value = json.loads(raw.decode("utf-8") or "{}")
        except ValueError:
            value = {"raw": raw.decode("utf-8", "replace")}
        return value if isinstance(value, dict) else {"value": value}

    def _file(self, base: Path, rel: str, inject_agent: bool = False) -> None:
        rel = urllib.parse.unquote(rel)
        path = (base / rel).resolve()
        if base.resolve() not in path.parents and path != base.resolve():
            return self._send(404, b"not found")
        if path.is_dir():
            path = path / "index.html"
        if not path.is_file():
            return self._send(404, b"not found")
        body = path.read_bytes()
        if inject_agent and path.suffix == ".html":
            body = body.replace(b"</head>", AGENT_TAG + b"\n</head>", 1)
        ctype = TYPES.get(path.suffix) or mimetypes.guess_type(path.name)[0] or "application/octet-stream"
        self._send(200, body, ctype)

    def _record(self) -> None:
        self.state.add_request({
            "listener": self.listener_name,
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host"),
            "origin": self.headers.get("Origin"),
            "time": time.time(),
        })

    # --- routes ----------------------------------------------------------
    def do_HEAD(self) -> None:
        self.do_GET()

    def do_GET(self) -> None:
        self._record()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        if self.updates is not None and self.updates.handles(path):
            return self.updates.serve(self, path)
        if path in ("/", "/app"):
            return self._send(302, b"", extra={"Location": "/app/"})
        if path.startswith("/app/"):
            return self._file(ROOT / "demo", path[len("/app/"):], inject_agent=self.test_mode)
        if path == "/report":
            with self.state.cond:
                reports = list(self.state.reports)
            return self._json(200 if reports else 404, reports)
        if path == "/favicon.ico":
            return self._send(204)
        if self.test_mode and path.startswith("/_test/pages/"):
            return self._file(ROOT / "tests" / "e2e" / "pages", path[len("/_test/pages/"):])
        if self.test_mode and path == "/_test/attachment":
            # A file for the download tests: an attachment, or (inline=1)
            # plain text that only a link's download attribute saves.
            name = (query.get("name") or ["hx-download.txt"])[0]
            body = f"hx download {name}\n".encode()
            if query.get("inline"):
                return self._send(200, body)
            return self._send(200, body, "application/octet-stream",
                              extra={"Content-Disposition": f'attachment; filename="{name}"'})
        if self.test_mode and path == "/_test/redirect":
            # One hop of a redirect chain: 302 to the address in `to`.
            return self._send(302, b"", extra={"Location": (query.get("to") or ["/"])[0]})
        if self.test_mode and path == "/_test/slow":
            # A request that is still in flight while the page does something else.
            time.sleep(int((query.get("ms") or ["1000"])[0]) / 1000)
            return self._send(200, b"done")
        if self.test_mode and path == "/_test/fail":
            # While its key is failing the connection closes with no answer
            # at all (a network failure for the browser); then the agent page.
            key = (query.get("key") or [""])[0]
            with self.state.cond:
                failing = key in self.state.failing
            if failing:
                self.close_connection = True
                return None
            return self._send(302, b"", extra={"Location": f"/_test/pages/agent.html?retried={key}"})
        if self.test_mode and path == "/_test/next":
            page = (query.get("page") or [""])[0]
            target = (query.get("target") or ["top"])[0]
            job = self.state.next_job(page, target, LONG_POLL_S)
            if job is None:
                return self._send(204)
            return self._json(200, {"id": job["id"], "code": job["code"]})
        return self._send(404, b"not found")

    def do_POST(self) -> None:
        self._record()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/report":
            self.state.add_report(dict(self._read_json(), listener=self.listener_name))
            return self._send(204)
        if self.test_mode and path == "/_test/hello":
            self.state.add_hello(dict(self._read_json(), listener=self.listener_name))
            return self._send(204)
        if self.test_mode and path == "/_test/ack":
            taken = self.state.ack_job(int(self._read_json().get("id", 0)))
            return self._json(200, {"run": taken})
        if self.test_mode and path == "/_test/result":
            self.state.add_result(self._read_json())
            return self._send(204)
        if self.test_mode and path == "/_test/event":
            self.state.add_event(dict(self._read_json(), listener=self.listener_name))
            return self._send(204)
        return self._send(404, b"not found")


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64
    verbose = False

    def handle_error(self, request, client_address) -> None:
        # Pages that navigate away drop their connections mid-request; that
        # is normal here and not worth a traceback.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, ssl.SSLError, TimeoutError, OSError)):
            return
        super().handle_error(request, client_address)


def make_server(name: str, host: str, port: int, state: ControlState, test_mode: bool,
                tls: ssl.SSLContext | None, updates=None) -> _Server:
    if host not in LOOPBACK and not host.startswith("127."):
        raise SystemExit(f"demo_server: refusing to bind to non-loopback address {host}")
    handler = type(f"Handler_{name}", (Handler,), {
        "state": state, "test_mode": test_mode, "listener_name": name, "updates": updates})
    server = _Server((host, port), handler)
    if tls is not None:
        server.socket = tls.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    return server


def tls_context(cert: Path, key: Path) -> ssl.SSLContext:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(str(cert), str(key))
    return ctx


class Servers:
    """The service listener plus the optional foreign-origin and plain ones."""

    def __init__(self, *, cert: Path, key: Path, port: int, host: str = "127.0.0.1",
                 foreign_port: int = 0, foreign_host: str = "127.0.0.1", plain_port: int = 0,
                 outside_host: str | None = None, test_mode: bool = False, report_file: Path | None = None,
                 verbose: bool = False, updates=None):
        self.state = ControlState(report_file)
        self.updates = updates
        tls = tls_context(cert, key)
        self.listeners: dict[str, _Server] = {
            "service": make_server("service", host, port, self.state, test_mode, tls, updates)}
        if foreign_port:
            self.listeners["foreign"] = make_server("foreign", foreign_host, foreign_port,
                                                    self.state, test_mode, tls)
        if plain_port:
            self.listeners["plain"] = make_server("plain", host, plain_port, self.state,
                                                  test_mode, None)
        if outside_host:
            # Plain HTTP on another loopback address, on a free port: a site
            # that is not the service under any of its names.
            self.listeners["outside"] = make_server("outside", outside_host, 0, self.state,
                                                    test_mode, None)
        for s in self.listeners.values():
            s.verbose = verbose
        self._threads: list[threading.Thread] = []

    def port(self, name: str) -> int:
        return self.listeners[name].server_address[1]

    def start(self) -> None:
        for name, server in self.listeners.items():
            t = threading.Thread(target=server.serve_forever, name=f"serve-{name}", daemon=True)
            t.start()
            self._threads.append(t)

    def stop(self) -> None:
        for server in self.listeners.values():
            server.shutdown()
            server.server_close()


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cert", type=Path, required=True)
    p.add_argument("--key", type=Path, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8443)
    p.add_argument("--foreign-host", default="127.0.0.1")
    p.add_argument("--foreign-port", type=int, default=0,
                   help="second HTTPS listener: another origin with the same content")
    p.add_argument("--plain-port", type=int, default=0, help="plain HTTP listener")
    p.add_argument("--test", action="store_true", help="serve test pages and the control API")
    p.add_argument("--report-file", type=Path)
    p.add_argument("--ready-file", type=Path, help="written once every listener accepts")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--updates", type=Path, help="serve this update folder (tools/update_server.py layout)")
    a = p.parse_args()
    updates = None
    if a.updates:
        import update_server  # noqa: E402 - beside this file
        updates = update_server.UpdateFiles(a.updates)

    servers = Servers(cert=a.cert, key=a.key, port=a.port, host=a.host,
                      foreign_port=a.foreign_port, foreign_host=a.foreign_host,
                      plain_port=a.plain_port, test_mode=a.test, report_file=a.report_file,
                      verbose=a.verbose, updates=updates)
    servers.start()
    ports = {name: servers.port(name) for name in servers.listeners}
    print(f"demo_server: listening {ports}", flush=True)
    if a.ready_file:
        a.ready_file.write_text(json.dumps(ports) + "\n")

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(1.0):
        pass
    servers.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
