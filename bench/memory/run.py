#!/usr/bin/env python3
"""Memory of the shell against the bare WebKitGTK program on the same page:
PSS (smaps_rollup) of the UI process, its web process and its network
process, idle and after each minute of channel traffic (200 KB messages at
60 a second, 12 MB/s, that the page reads); growth per minute as the leak
check, both as found and after the page's web process collected its
script garbage (asked through the shell with SIGUSR2, five seconds before
the sample); the shell's UI process split by mapping against the bare
program's; the bare program's PSS with either WebKit cache model.

usage: run.py <build dir> [--minutes 3] [--idle 20] [--tolerance-mib 2]"""

import argparse
import os
import re
import signal
import sys
import time
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "startup"))
from session import Desktop, read_trace  # noqa: E402


def rollup_kib(pid: int, field: str) -> int:
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return 0
    m = re.search(rf"^{field}:\s+(\d+) kB", text, re.M)
    return int(m.group(1)) if m else 0


def pss_kib(pid: int) -> int:
    return rollup_kib(pid, "Pss")


def uss_kib(pid: int) -> int:
    """Private pages alone: unlike PSS, not moved by other programs that
    map the same libraries (another WebKit program on the machine)."""
    return rollup_kib(pid, "Private_Clean") + rollup_kib(pid, "Private_Dirty")


def descendants(pid: int) -> list[int]:
    children: dict[int, list[int]] = defaultdict(list)
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children[ppid].append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def processes(pid: int) -> dict[str, int]:
    """UI, web and network process ids (the largest of each kind)."""
    found = {"ui": pid}
    for child in descendants(pid):
        try:
            cmd = Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        for kind, marker in (("web", "WebKitWebProcess"), ("network", "WebKitNetworkProcess")):
            if cmd.endswith(marker) and (kind not in found or pss_kib(child) > pss_kib(found[kind])):
                found[kind] = child
    return found


def sample(pid: int) -> dict[str, int]:
    found = processes(pid)
    out = {kind: pss_kib(p) for kind, p in found.items()}
    out.update({"uss " + kind: uss_kib(p) for kind, p in found.items()})
    return out


def split(pid: int) -> dict[str, int]:
    """PSS of one process by mapping: each library (all its segments), the
    heap, anonymous memory (thread stacks, pools, allocator arenas) and the
    rest."""
    parts: dict[str, int] = defaultdict(int)
    name = "?"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        fields = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            path = fields[5] if len(fields) > 5 else ""
            if path == "[heap]":
                name = "[heap]"
            elif path.startswith("["):
                name = path if path == "[stack]" else "[other]"
            elif path == "":
                name = "[anonymous]"
            elif ".so" in path:
                name = Path(path).name.split(".so")[0] + ".so"
            else:
                name = "[file] " + Path(path).name
        elif fields and fields[0] == "Pss:":
            parts[name] += int(fields[1])
    return parts


def wait_for(trace: Path, name: str, timeout: float) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if name in read_trace(trace):
            return
        time.sleep(0.1)
    raise SystemExit(f"no '{name}' within {timeout} s")


def mib(kib: int) -> str:
    return f"{kib / 1024:7.1f}"


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--minutes", type=int, default=3)
    ap.add_argument("--idle", type=int, default=20)
    ap.add_argument("--tolerance-mib", type=float, default=2.0)
    args = ap.parse_args()
    bench = Path(args.build) / "bench" / "startup"
    page = f"--page=/memory.html?idle={args.idle}&seconds={args.minutes * 60}"
    desk = Desktop()
    rows: dict[str, dict[str, int]] = {}
    try:
        # The bare program, idle, with either cache model.
        for label, extra in (("bare (web browser cache)", []),
                             ("bare (document browser cache)", ["--cache-model=document-browser"]),
                             ("bare (document viewer cache)", ["--cache-model=viewer"])):
            trace = desk.root / "out" / "bare.trace"
            trace.unlink(missing_ok=True)
            proc, _ = desk.spawn([str(bench / "hx_startup_bare"), page] + extra, trace)
            wait_for(trace, "page committed", 30)
            time.sleep(args.idle - 2)
            rows[label] = sample(proc.pid)
            if not extra:
                bare_split = split(proc.pid)
            desk.stop(proc)

        trace = desk.root / "out" / "shell.trace"
        out = open(desk.root / "out" / "shell.out", "w+")
        proc, _ = desk.spawn([str(bench / "hx_startup_shell"), page], trace, stdout=out)
        wait_for(trace, "page committed", 30)
        time.sleep(args.idle - 2)
        rows["shell idle"] = sample(proc.pid)
        shell_split = split(proc.pid)
        collected: dict[str, dict[str, int]] = {}

        def sample_collected(label: str) -> None:
            os.kill(proc.pid, signal.SIGUSR2)
            time.sleep(5)
            collected[label] = sample(proc.pid)

        sample_collected("shell idle")
        wait_for(trace, "feed started", 30)
        started = time.monotonic()
        for minute in range(1, args.minutes + 1):
            time.sleep(max(0.0, started + 60 * minute - 5 - time.monotonic()))
            rows[f"shell minute {minute}"] = sample(proc.pid)
            sample_collected(f"shell minute {minute}")
        time.sleep(8)
        marks = read_trace(trace)
        desk.stop(proc)
        out.seek(0)
        report = out.read().strip()
    finally:
        desk.close()

    print("PSS (USS: private pages only), MiB")
    print(f"{'':32} {'ui':>7} {'web':>7} {'network':>7} {'total':>7}   {'uss ui':>7} {'uss web':>7} {'uss net':>7}")
    for label, r in rows.items():
        total = sum(r.get(k, 0) for k in ("ui", "web", "network"))
        print(f"{label:32} {mib(r.get('ui', 0))} {mib(r.get('web', 0))} {mib(r.get('network', 0))} {mib(total)}   "
              f"{mib(r.get('uss ui', 0))} {mib(r.get('uss web', 0))} {mib(r.get('uss network', 0))}")
    for label, r in collected.items():
        total = sum(r.get(k, 0) for k in ("ui", "web", "network"))
        print(f"{label + ', collected':32} {mib(r.get('ui', 0))} {mib(r.get('web', 0))} {mib(r.get('network', 0))} "
              f"{mib(total)}   {mib(r.get('uss ui', 0))} {mib(r.get('uss web', 0))} {mib(r.get('uss network', 0))}")
    for title, table in (("as found", rows), ("after collecting the script garbage", collected)):
        print()
        print(f"growth per minute of traffic, {title}, MiB (tolerance {args.tolerance_mib} MiB a minute):")
        previous = table["shell idle"]
        worst = 0.0
        for minute in range(1, args.minutes + 1):
            r = table[f"shell minute {minute}"]
            growth = {k: (r.get(k, 0) - previous.get(k, 0)) / 1024 for k in ("ui", "web", "network")}
            print(f"  minute {minute}: " + "  ".join(f"{k} {v:+.1f}" for k, v in growth.items()))
            if minute > 1:
                worst = max(worst, *growth.values())
            previous = r
        print(f"  after the first minute the largest growth is {worst:+.1f} MiB a minute: "
              + ("within tolerance" if worst <= args.tolerance_mib else "OVER tolerance"))
    print(f"  feed: {[m for m in marks if m.startswith('feed finished')]}; page: {report or 'no report'}")
    bare_ui = rows["bare (web browser cache)"]["ui"]
    shell_ui = rows["shell idle"]["ui"]
    print()
    print(f"shell UI idle {mib(shell_ui).strip()} MiB vs bare {mib(bare_ui).strip()} MiB: "
          f"{(shell_ui - bare_ui) / 1024:+.1f} MiB (goal <= +10); private pages "
          f"{(rows['shell idle']['uss ui'] - rows['bare (web browser cache)']['uss ui']) / 1024:+.1f} MiB")
    # A library both map is WebKit's and GTK's; its PSS moves with whatever
    # else on the machine maps it. What is the shell's own: the libraries
    # only it maps, its executable, and its heap and anonymous memory.
    own = {k: shell_split.get(k, 0) - bare_split.get(k, 0) for k in shell_split
           if k not in bare_split or k.startswith("[") or k == "[file] memfd:WebKitSharedMemory"}
    libs = sum(v for k, v in own.items() if k.endswith(".so"))
    print(f"the shell's own part of its UI process: {sum(own.values()) / 1024:+.1f} MiB "
          f"(libraries only it loads {libs / 1024:+.1f} MiB, heap and anonymous memory, its executable)")
    print("shell UI minus bare UI by mapping (largest differences, KiB):")
    diffs = {k: shell_split.get(k, 0) - bare_split.get(k, 0) for k in set(shell_split) | set(bare_split)}
    for k, v in sorted(diffs.items(), key=lambda kv: -abs(kv[1]))[:25]:
        print(f"  {v:+8d}  {k}")


if __name__ == "__main__":
    main()
