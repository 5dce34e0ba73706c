"""What the benchmarks that drive the real shell through the e2e session
share: the e2e build and the service port compiled into it, CPU ticks of
the shell's processes and threads, and the median-with-spread figures."""

import os
import re
import socket
import statistics
import sys
import time
from pathlib import Path

repo = Path(__file__).resolve().parents[1]
TICKS = os.sysconf("SC_CLK_TCK")


def build_port(build: Path) -> int:
    try:
        text = (build / "CMakeCache.txt").read_text()
    except OSError:
        raise SystemExit(f"{build}: no CMakeCache.txt; build it with tests/e2e/run.sh (HX_E2E_BUILD={build})")
    m = re.search(r"^HX_SERVICE_HOST:[A-Z]+=.*:(\d+)$", text, re.M)
    if not m:
        raise SystemExit(f"{build}: HX_SERVICE_HOST has no port in CMakeCache.txt")
    port = int(m.group(1))
    with socket.socket() as probe:
        # As the server binds: a port left in TIME_WAIT by the last run is free.
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            raise SystemExit(f"port {port}, compiled into {build}, is taken (an e2e run?): stop what uses it, or "
                             f"build again with tests/e2e/run.sh -k nothing, which picks a free one")
    return port


def use_e2e_build() -> Path:
    """The e2e build (HX_E2E_BUILD, default build/e2e) and its port, set for
    the e2e session, whose module (tests/e2e) becomes importable."""
    build = Path(os.environ.get("HX_E2E_BUILD", repo / "build" / "e2e")).resolve()
    os.environ["HX_E2E_BUILD"] = str(build)
    os.environ["HX_E2E_PORT"] = str(build_port(build))
    sys.path.insert(0, str(repo / "tests" / "e2e"))
    return build


def cpu_ticks(path: Path) -> int:
    fields = path.read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def thread_stat(pid: int, name: str) -> Path | None:
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            if (task / "comm").read_text().strip() == name:
                return task / "stat"
        except OSError:
            pass
    return None


def tree_ticks(pid: int) -> dict[str, int]:
    """CPU ticks of the shell and each of its descendants, by name."""
    out: dict[str, int] = {}
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            comm = Path(f"/proc/{p}/comm").read_text().strip()
            out[comm] = out.get(comm, 0) + cpu_ticks(Path(f"/proc/{p}/stat"))
            for task in Path(f"/proc/{p}/task").iterdir():
                todo.extend(int(c) for c in (task / "children").read_text().split())
        except OSError:
            pass
    return out


def cpu_percent(before: dict[str, int], after: dict[str, int], wall: float) -> dict[str, float]:
    """% of a core by process name between two tree_ticks() over `wall` s."""
    return {k: (after[k] - before.get(k, 0)) / TICKS / wall * 100 for k in after}


def wait_settled(pid: int, limit_s: float = 60) -> None:
    """The page's own load work keeps its web process busy for seconds after
    it answered: figures start once the shell's tree has settled (under 5 %
    of a core over a second), or after `limit_s`."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        a = tree_ticks(pid)
        time.sleep(1)
        b = tree_ticks(pid)
        if sum(b.values()) - sum(a.values()) < 0.05 * TICKS:
            break


def idle_cpu(pid: int, seconds: float) -> dict[str, float]:
    """What the shell's tree costs over `seconds` without a share."""
    before = tree_ticks(pid)
    w0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - w0
    return cpu_percent(before, tree_ticks(pid), wall)


def spread(values: list[float], digits: int = 1) -> str:
    if not values:
        return "-"
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def percentile(values: list[float], q: float) -> float:
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))]


def print_process_cpu(runs: list[dict], idle_what: str) -> None:
    """Each process's CPU during the runs' share beside its idle figure
    (the runs' "busy" and "idle": % of a core by process name)."""
    print(f"CPU of the shell's processes, % of a core: during the share | idle ({idle_what})")
    for name in sorted({k for r in runs for k in r["busy"]}):
        busy = [r["busy"].get(name, 0) for r in runs]
        idle = [r["idle"].get(name, 0) for r in runs]
        if max(busy) > 0 or max(idle) > 0:
            print(f"  {name:>18}: {spread(busy):>20} | {spread(idle):>20}")
