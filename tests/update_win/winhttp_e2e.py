#!/usr/bin/env python3
"""The Windows update transport (WinHTTP) under Wine against the loopback
HTTPS update server: a signed package is found, downloaded and verified
with the locally made certificate pinned for localhost; the same server is
refused without the pin; a failure status and a tampered package end in
their error kinds. Usage: winhttp_e2e.py path/to/hx_update_fetch.exe"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import demo_server  # noqa: E402
import update_server  # noqa: E402

# update_error.h's ErrorKind numbers the driver prints.
K_NETWORK, K_HTTP_STATUS, K_SIGNATURE, K_CANCELLED = 9, 10, 11, 20


def wine_path(path: Path) -> str:
    return subprocess.run(["winepath", "-w", str(path)], check=True, capture_output=True,
                          text=True).stdout.strip()


def main() -> int:
    exe = sys.argv[1]
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    failures = []
    passed = []
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        subprocess.run([str(ROOT / "tools" / "gen-cert.sh"), str(work)], check=True,
                       stdout=subprocess.DEVNULL)
        folder = work / "site"
        updates = update_server.UpdateFiles(folder)
        servers = demo_server.Servers(cert=work / "cert.pem", key=work / "key.pem", port=0,
                                      updates=updates)
        servers.start()
        try:
            port = servers.port("service")
            base = f"https://localhost:{port}"
            template = base + "/updates/{{target}}/{{arch}}/{{current_version}}/"
            package = work / "halvex_9.9.9_x64-setup.exe"
            package.write_bytes(b"MZ" + os.urandom(700_000))
            update_server.publish(folder, package, "9.9.9", base, target="windows",
                                  platform_key="windows-x86_64-nsis")
            cert = wine_path(work / "cert.pem")

            def fetch(trusted: bool, *extra: str) -> str:
                r = subprocess.run(["wine", exe, template, cert if trusted else "-", "localhost", "0.3.8", *extra],
                                   env=env, capture_output=True, text=True, timeout=180)
                out = r.stdout.replace("\r", "").strip()
                print(f"  -> {out!r}")
                return out

            def expect(name: str, got: str, wanted: str) -> None:
                ok = wanted in got
                print(f"{'ok  ' if ok else 'FAIL'} {name}")
                (passed if ok else failures).append(name)

            out = fetch(True)
            expect("pinned: the update is found", out, "latest 9.9.9")
            expect("pinned: the package is downloaded and verified", out,
                   f"ready {package.stat().st_size} bytes")
            reqs = updates.package_requests()
            expect("the package was asked for with Accept: application/octet-stream",
                   str([r.get("accept") for r in reqs]), "application/octet-stream")

            out = fetch(False)
            expect("unpinned: the system's store refuses the local certificate", out, f"error {K_NETWORK} ")

            updates.package_status = 500
            out = fetch(True)
            expect("a failure status ends the download", out, f"error {K_HTTP_STATUS} ")
            updates.reset()

            # A cancel from another thread while the package arrives slowly
            # ends the transfer at the next piece. (Windows also wakes a read
            # that is stalled altogether when the request handle is closed;
            # Wine 8 does not, so a stalled read there ends at the 30 s
            # stall time-out instead: not tested here.)
            updates.piece_delay_s = 0.3
            out = fetch(True, "1500")
            expect("a cancel ends a running download", out, f"error {K_CANCELLED} ")
            took = [int(w) for line in out.splitlines() if line.startswith("download took")
                    for w in line.split() if w.isdigit()]
            expect("within 5 s", "yes" if took and took[0] < 5_000 else "no", "yes")
            updates.reset()

            (folder / "packages" / package.name).write_bytes(b"MZ" + os.urandom(700_000))
            out = fetch(True)
            expect("a tampered package fails its signature", out, f"error {K_SIGNATURE} ")
        finally:
            servers.stop()
    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
