#!/usr/bin/env python3
"""What an idle demo client costs: the shell (halvex) on the bundled demo
client, served by tools/demo_server.py on the build's own service port, and
the bare WebKitGTK program (bench/startup/bare.cpp) on the same page from the
same server, each with its window visible on a private desktop and nothing
happening. For each run, after the page has answered its first command (the
bare program: after the page committed) and a settling time, the CPU of each
process over a window of --seconds, in % of one core: the UI process, the
web process, the network process and the X server (which composites every
paint). The bare program runs twice: with WebKit's default settings and with
the shell's (--shell-settings), so a difference can be put on the settings or
on the shell. The settling time is long enough for the page's own load work
(over HTTPS it keeps the web process busy for several seconds after the
first paint). Then the paint cost: the shell's web view (hx_startup_shell,
the shell's own web context and settings) and the bare program, with either
settings, on a page that redraws a small canvas and a counter on every
animation frame, so the figures are the cost of the same paint each frame;
and the bare program with accelerated compositing off (the hardware
acceleration policy "never"), which shows what compositing costs each paint
where GL is drawn in software (Mesa's llvmpipe under Xvfb).
Runs alternate; every figure is the median and the spread (min–max) of
--runs runs.

The build folder must be a demo-preset build with the benchmarks, configured
with a loopback service host and the certificate it trusts, for example:

    tools/gen-cert.sh build/bench
    cmake -S . -B build/bench -G Ninja -DHX_PRESET=demo -DHX_BUILD_TESTS=OFF \\
      -DHX_SERVICE_HOST=localhost:9713 -DHX_TRUSTED_CERT=$PWD/build/bench/cert.pem
    ninja -C build/bench halvex hx_startup_bare hx_startup_shell

The port and the certificate (and key.pem beside it) are read from the
build's CMakeCache.txt.

usage: run.py <build dir> [--runs 3] [--seconds 10] [--settle 10]
goals: web process < 2 % of a core, shell's UI process < 1 %"""

import argparse
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

here = Path(__file__).resolve().parent
repo = here.parent.parent
sys.path.insert(0, str(here.parent / "startup"))
from session import Desktop, read_trace  # noqa: E402

TICKS = 100.0


def cache_value(build: Path, name: str) -> str:
    text = (build / "CMakeCache.txt").read_text()
    m = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    if not m or not m.group(1):
        raise SystemExit(f"{build}: {name} is not set in CMakeCache.txt (see the usage)")
    return m.group(1)


def find(build: Path, name: str) -> Path:
    for candidate in sorted(build.rglob(name)):
        if candidate.is_file() and candidate.stat().st_mode & 0o111:
            return candidate
    raise SystemExit(f"{name} is not built under {build}")


def children_of() -> dict[int, list[int]]:
    out: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            ppid = int(stat[stat.rfind(")") + 2:].split()[1])
            out.setdefault(ppid, []).append(int(entry.name))
    return out


def kind_of(pid: int, root: int) -> str | None:
    if pid == root:
        return "ui"
    try:
        exe = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return None
    for kind, marker in (("web", "WebKitWebProcess"), ("network", "WebKitNetworkProcess")):
        if exe.endswith(marker):
            return kind
    return None


def cpu_ticks(pid: int) -> int:
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])


def tree(root: int) -> dict[int, str]:
    """Every process of the program's tree that is a UI, web or network
    process (through the sandbox's bwrap and dbus-proxy helpers)."""
    kids = children_of()
    found: dict[int, str] = {}
    todo = [root]
    while todo:
        pid = todo.pop()
        kind = kind_of(pid, root)
        if kind:
            found[pid] = kind
        todo.extend(kids.get(pid, []))
    return found


def measure(procs: dict[int, str], xserver: int, seconds: float) -> dict[str, float]:
    before = {pid: cpu_ticks(pid) for pid in procs}
    x0 = cpu_ticks(xserver)
    w0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - w0
    out = {"ui": 0.0, "web": 0.0, "network": 0.0}
    for pid, kind in procs.items():
        out[kind] += (cpu_ticks(pid) - before[pid]) / TICKS / wall * 100
    out["X server"] = (cpu_ticks(xserver) - x0) / TICKS / wall * 100
    return out


def wait(predicate, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise SystemExit(f"no {what} within {timeout:.0f} s")


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    ap.add_argument("build", type=Path)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--settle", type=float, default=10.0)
    args = ap.parse_args()
    build = args.build.resolve()
    host = cache_value(build, "HX_SERVICE_HOST")
    cert = Path(cache_value(build, "HX_TRUSTED_CERT"))
    port = int(host.rsplit(":", 1)[1])
    halvex = find(build, "halvex")
    bare = find(build, "hx_startup_bare")
    url = f"https://localhost:{port}/app/"

    desk = Desktop()
    ready = desk.root / "out" / "ready"
    server = subprocess.Popen([sys.executable, str(repo / "tools" / "demo_server.py"), "--cert", str(cert),
                               "--key", str(cert.parent / "key.pem"), "--port", str(port),
                               "--ready-file", str(ready)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xserver = desk.procs[0].pid
    shell_bench = find(build, "hx_startup_shell")
    trust = [f"--uri={url}", f"--trust={cert}"]
    programs = {
        "idle: shell (halvex, demo client)": ([str(halvex)], "first answer"),
        "idle: bare, WebKit's settings": ([str(bare)] + trust, "page committed"),
        "idle: bare, the shell's settings": ([str(bare)] + trust + ["--shell-settings"], "page committed"),
        "paint: shell's web view": ([str(shell_bench), "--page=/paint.html"], "first answer"),
        "paint: bare, WebKit's settings": ([str(bare), "--page=/paint.html"], "first answer"),
        "paint: bare, the shell's settings": ([str(bare), "--page=/paint.html", "--shell-settings"], "first answer"),
        "paint: bare, compositing off": ([str(bare), "--page=/paint.html", "--no-acceleration"], "first answer"),
    }
    results: dict[str, list[dict[str, float]]] = {name: [] for name in programs}
    try:
        wait(ready.exists, 20, f"demo server on port {port}")
        for run in range(args.runs):
            for name, (argv, ready_by) in programs.items():
                trace = desk.root / "out" / "trace"
                trace.unlink(missing_ok=True)
                proc, _ = desk.spawn(argv, trace)
                try:
                    wait(lambda: ready_by in read_trace(trace) and "first paint" in read_trace(trace), 60, ready_by)
                    time.sleep(args.settle)
                    results[name].append(measure(tree(proc.pid), xserver, args.seconds))
                finally:
                    desk.stop(proc)
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        server.terminate()
        server.wait(10)
        desk.close()

    kinds = ("ui", "web", "network", "X server")
    print(f"idle CPU with the window visible, % of one core over {args.seconds:.0f} s, "
          f"median (min–max) of {args.runs} runs; {url}")
    print(f"{'':36}" + "".join(f"{k:>22}" for k in kinds))
    for name, runs in results.items():
        cells = []
        for k in kinds:
            values = [r[k] for r in runs]
            cells.append(f"{statistics.median(values):6.2f} ({min(values):.2f}–{max(values):.2f})")
        print(f"{name:36}" + "".join(f"{c:>22}" for c in cells))
    shell = results["idle: shell (halvex, demo client)"]
    web = statistics.median(r["web"] for r in shell)
    ui = statistics.median(r["ui"] for r in shell)
    print(f"goals: web process {web:.2f} % (< 2: {'met' if web < 2 else 'NOT met'}), "
          f"shell's UI process {ui:.2f} % (< 1: {'met' if ui < 1 else 'NOT met'})")


if __name__ == "__main__":
    main()
