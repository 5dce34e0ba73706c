"""The page's web processes run inside WebKit's bubblewrap sandbox."""

import os
import unittest
from pathlib import Path

from hxe2e import ShellTestCase

# tools/webkit-sandbox-check.sh sets WebKit's own switch where bubblewrap
# cannot create namespaces; there nothing can be sandboxed.
NO_NAMESPACES = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS" in os.environ


def comm(pid: int) -> str:
    return Path(f"/proc/{pid}/comm").read_text().strip()


def parent(pid: int) -> int:
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])


def ancestry(pid: int, stop: int) -> list[int] | None:
    """The chain from `pid` up to `stop` (excluded), or None when `stop` is
    not an ancestor."""
    chain = []
    while pid > 1:
        if pid == stop:
            return chain
        chain.append(pid)
        try:
            pid = parent(pid)
        except OSError:
            return None
    return None


def web_processes(shell: int) -> dict[int, list[int]]:
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        pid = int(entry.name)
        try:
            if comm(pid) != "WebKitWebProces":
                continue
            chain = ancestry(pid, shell)
        except OSError:
            continue
        if chain is not None:
            found[pid] = chain
    return found


@unittest.skipIf(NO_NAMESPACES, "bubblewrap cannot create namespaces on this machine "
                                "(tools/webkit-sandbox-check.sh turned WebKit's sandbox off)")
class SandboxTest(ShellTestCase):
    def test_web_process_runs_under_bubblewrap(self):
        self.assertTrue(self.s.page_alive())
        shell = self.s.shell.pid
        processes = self.s._wait(lambda: web_processes(shell), 10, "the shell's web process")
        secret = self.s.root / "home" / "hx-sandbox-secret.txt"
        secret.write_text("not for the page\n")
        for pid, chain in processes.items():
            with self.subTest(pid=pid):
                self.assertIn("bwrap", [comm(p) for p in chain[1:]],
                              f"web process {pid} is not started by bubblewrap: {chain}")
                for ns in ("mnt", "pid", "net"):
                    self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/{ns}"), os.readlink(f"/proc/{shell}/ns/{ns}"),
                                        f"web process {pid} shares the shell's {ns} namespace")
                # The sandbox's file system has nothing of the home folder.
                inside = Path(f"/proc/{pid}/root") / secret.relative_to("/")
                self.assertFalse(inside.exists(), f"{secret} is visible inside the sandbox")
                self.assertFalse((Path(f"/proc/{pid}/root") / self.s.root.relative_to("/") / "home").exists())


if __name__ == "__main__":
    unittest.main()
