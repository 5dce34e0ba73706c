#!/usr/bin/env python3
"""Loopback HTTPS update server for the demo and the end-to-end tests.

Layout of the folder it serves (the same layout a real update server has):

    <folder>/updates/<target>/<arch>/manifest.json   answer to /updates/<target>/<arch>/<current>/
    <folder>/packages/<file>                         answer to /packages/<file>

A missing manifest answers 204 (no update). `publish` copies a package into
packages/, signs it with the `minisign` tool and writes the manifest whose
`url` points at it and whose `signature` is Base64 of the .minisig file; the
trusted comment carries "version:<version>", which the shell requires.

The tests drive `UpdateFiles` in-process through demo_server.py (the update
endpoints live on the service host); its switches make the server misbehave:
a status for the manifest or the package, a manifest body of its own, no
Content-Length, a stall after some bytes, a dropped connection for one host
name (so the shell falls back to the second domain); /redirect/<n>/<path>
sends a client on n times before <path>, /redirect/http/<path> to plain http.
Run as a script it publishes, or serves a folder on its own loopback listener.
"""

from __future__ import annotations

import argparse
import base64
import json
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEV_KEY = ROOT / "tests" / "fixtures" / "update-dev.key"
PIECE = 64 * 1024
STALL_LIMIT_S = 60.0


def sign(package: Path, version: str, secret_key: Path = DEV_KEY, interactive: bool = False) -> str:
    """Signs `package` with minisign (prehashed); answers Base64 of the .minisig file.
    `interactive` leaves minisign the terminal, for a key protected by a password."""
    sig = package.with_name(package.name + ".minisig")
    subprocess.run(["minisign", "-S", "-s", str(secret_key), "-m", str(package), "-x", str(sig),
                    "-t", f"file:{package.name} version:{version}"],
                   check=True, stdin=None if interactive else subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return base64.b64encode(sig.read_bytes()).decode()


# The manifest entry each target's shell looks up first.
PLATFORM_KEYS = {"linux": "linux-x86_64-deb", "windows": "windows-x86_64-nsis"}


def publish(folder: Path, package: Path, version: str, base_url: str, *, notes: str | None = None,
            pub_date: str | None = None, secret_key: Path = DEV_KEY, target: str = "linux",
            arch: str = "x86_64", platform_key: str = "linux-x86_64-deb", interactive: bool = False) -> dict:
    """Puts `package` on the server as release `version` and writes its manifest."""
    packages = folder / "packages"
    packages.mkdir(parents=True, exist_ok=True)
    served = packages / package.name
    if package.resolve() != served.resolve():
        shutil.copyfile(package, served)
    signature = sign(served, version, secret_key, interactive)
    manifest: dict = {"version": version}
    if notes is not None:
        manifest["notes"] = notes
    if pub_date is not None:
        manifest["pub_date"] = pub_date
    manifest["platforms"] = {platform_key: {
        "url": f"{base_url.rstrip('/')}/packages/{urllib.parse.quote(package.name)}",
        "signature": signature}}
    write_manifest(folder, manifest, target, arch)
    return manifest


def write_manifest(folder: Path, manifest: dict | bytes, target: str = "linux", arch: str = "x86_64") -> None:
    path = folder / "updates" / target / arch / "manifest.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(manifest if isinstance(manifest, bytes) else json.dumps(manifest, ensure_ascii=False).encode())


def remove_manifest(folder: Path, target: str = "linux", arch: str = "x86_64") -> None:
    (folder / "updates" / target / arch / "manifest.json").unlink(missing_ok=True)


class UpdateFiles:
    """Serves a folder in the layout above, with switches for failures."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.lock = threading.Lock()
        self.requests: list[dict] = []
        self.release = threading.Event()
        self.reset()

    def reset(self) -> None:
        with self.lock:
            self.manifest_status = 0       # answer the manifest with this status instead
            self.package_status = 0        # answer the package with this status instead
            self.no_length = False         # send the package without Content-Length
            self.stall_after: int | None = None  # bytes of the package sent before it stalls
            self.drop_hosts: set[str] = set()    # Host names whose manifest requests are dropped
            self.piece_delay_s = 0.0
            self.requests.clear()
        self.release.set()
        self.release = threading.Event()

    @staticmethod
    def handles(path: str) -> bool:
        return path.startswith(("/updates/", "/packages/", "/redirect/"))

    def serve(self, handler, path: str) -> None:
        host = (handler.headers.get("Host") or "").rsplit(":", 1)[0]
        with self.lock:
            self.requests.append({"path": path, "host": host, "accept": handler.headers.get("Accept"),
                                  "time": time.time()})
        if path.startswith("/updates/"):
            return self._manifest(handler, path, host)
        if path.startswith("/redirect/"):
            return self._redirect(handler, path)
        return self._package(handler, path)

    @staticmethod
    def _redirect(handler, path: str) -> None:
        """/redirect/<n>/<rest> sends the client on n times (302) before /<rest>;
        /redirect/http/<rest> sends it to plain http://."""
        parts = path.split("/", 3)
        if len(parts) != 4:
            return handler._send(404, b"not found")
        _, _, hops, rest = parts
        host = handler.headers.get("Host") or "localhost"
        if hops == "http":
            location = f"http://{host}/{rest}"
        elif hops.isdigit() and int(hops) > 1:
            location = f"https://{host}/redirect/{int(hops) - 1}/{rest}"
        elif hops == "1":
            location = f"https://{host}/{rest}"
        else:
            return handler._send(404, b"not found")
        return handler._send(302, b"", extra={"Location": location})

    def _manifest(self, handler, path: str, host: str) -> None:
        parts = [p for p in path.split("/") if p]
        if len(parts) != 4:
            return handler._send(404, b"not found")
        _, target, arch, _current = parts
        with self.lock:
            status, dropped = self.manifest_status, host in self.drop_hosts
        if dropped:
            handler.close_connection = True
            return None
        if status:
            return handler._send(status, b"manifest unavailable")
        file = self.folder / "updates" / target / arch / "manifest.json"
        if not file.is_file():
            return handler._send(204)
        return handler._send(200, file.read_bytes(), "application/json")

    def _package(self, handler, path: str) -> None:
        name = urllib.parse.unquote(path[len("/packages/"):])
        file = self.folder / "packages" / name
        if "/" in name or not file.is_file():
            return handler._send(404, b"not found")
        with self.lock:
            status, no_length = self.package_status, self.no_length
            stall_after, delay, release = self.stall_after, self.piece_delay_s, self.release
        if status:
            return handler._send(status, b"package unavailable")
        body = file.read_bytes()
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        if no_length:
            # The end of the body is the end of the connection.
            handler.send_header("Connection", "close")
            handler.close_connection = True
        else:
            handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        sent = 0
        while sent < len(body):
            if stall_after is not None and sent >= stall_after:
                handler.wfile.flush()
                release.wait(STALL_LIMIT_S)
                handler.close_connection = True
                return None
            end = min(len(body), sent + PIECE)
            if stall_after is not None:
                end = min(end, max(stall_after, sent + 1))
            handler.wfile.write(body[sent:end])
            handler.wfile.flush()
            sent = end
            if delay:
                time.sleep(delay)
        return None

    def package_requests(self) -> list[dict]:
        with self.lock:
            return [r for r in self.requests if r["path"].startswith("/packages/")]

    def manifest_requests(self) -> list[dict]:
        with self.lock:
            return [r for r in self.requests if r["path"].startswith("/updates/")]


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    pub = sub.add_parser("publish", help="sign a package and write its manifest")
    pub.add_argument("--folder", type=Path, required=True)
    pub.add_argument("--package", type=Path, required=True)
    pub.add_argument("--version", required=True)
    pub.add_argument("--base-url", required=True, help="https://<service host>")
    pub.add_argument("--notes")
    pub.add_argument("--date", help="pub_date, RFC 3339")
    pub.add_argument("--key", type=Path, default=DEV_KEY, help="minisign secret key (default: the development key)")
    pub.add_argument("--target", choices=sorted(PLATFORM_KEYS), default="linux",
                     help="the system the package is for (default: linux)")
    srv = sub.add_parser("serve", help="serve a folder on a loopback HTTPS listener")
    srv.add_argument("--folder", type=Path, required=True)
    srv.add_argument("--cert", type=Path, required=True)
    srv.add_argument("--key", type=Path, required=True)
    srv.add_argument("--port", type=int, default=8443)
    srv.add_argument("--host", default="127.0.0.1")
    a = p.parse_args()

    if a.command == "publish":
        manifest = publish(a.folder, a.package, a.version, a.base_url, notes=a.notes, pub_date=a.date,
                           secret_key=a.key, target=a.target, platform_key=PLATFORM_KEYS[a.target],
                           interactive=True)
        print(json.dumps(manifest, ensure_ascii=False, indent=2))
        return 0

    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import demo_server  # noqa: E402 - the listener, TLS and handler plumbing are shared

    servers = demo_server.Servers(cert=a.cert, key=a.key, port=a.port, host=a.host,
                                  updates=UpdateFiles(a.folder))
    servers.start()
    print(f"update_server: serving {a.folder} on https://{a.host}:{servers.port('service')}", flush=True)
    try:
        while True:
            time.sleep(1)
    except KeyboardInterrupt:
        pass
    servers.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
