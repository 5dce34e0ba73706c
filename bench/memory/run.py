#!/usr/bin/env python3
"""Memory of the shell against the bare WebKitGTK program on the same page
and under the same traffic: after --idle seconds of idling, --minutes of
200 KB messages at 60 a second (12 MB/s) that the page reads (the shell's
on one channel, the bare program's as answers to the page's script
messages). Every process of each program's tree is counted (UI, web,
network; the sandbox's helpers are under 1 MiB): RSS, PSS, USS (private
pages) and Pss_Anon + Pss_Shmem. The comparisons and the growth per minute
use the private figures, which other programs on the machine cannot move
(PSS of the shared libraries moves with every other WebKit program that
maps them). Each sample is named for when it is taken: seconds after the
page committed, or after the traffic started. The shell's web process is
also sampled after collecting its script garbage (asked through the shell
with SIGUSR2, five seconds before the sample), to tell a leak from garbage
not yet collected. The programs alternate, --runs runs each; every figure is
the median over the runs with their spread (min–max).

usage: run.py <build dir> [--runs 3] [--minutes 3] [--idle 20] [--tolerance-mib 2]"""

import argparse
import os
import re
import signal
import statistics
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


def rss_kib(pid: int) -> int:
    return rollup_kib(pid, "Rss")


def private_kib(pid: int) -> int:
    """Anonymous and shared-memory pages, each shared page divided among its
    mappers: the process's own heap, stacks and buffers."""
    return rollup_kib(pid, "Pss_Anon") + rollup_kib(pid, "Pss_Shmem")


def sample(pid: int) -> dict[str, int]:
    """Per kind (ui, web, network) and in total: rss, pss, uss, anon."""
    found: dict[str, list[int]] = {"ui": [pid]}
    for child in descendants(pid):
        try:
            cmd = Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        kind = "web" if cmd.endswith("WebKitWebProcess") else "network" if cmd.endswith("WebKitNetworkProcess") \
            else "helpers"
        found.setdefault(kind, []).append(child)
    out: dict[str, int] = defaultdict(int)
    for kind, pids in found.items():
        for p in pids:
            for measure, fn in (("rss", rss_kib), ("pss", pss_kib), ("uss", uss_kib), ("anon", private_kib)):
                v = fn(p)
                out[f"{measure} {kind}"] += v
                out[f"{measure} total"] += v
    return dict(out)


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
        if any(mark.startswith(name) for mark in read_trace(trace)):
            return
        time.sleep(0.1)
    raise SystemExit(f"no '{name}' within {timeout} s")


def mib(kib: int) -> str:
    return f"{kib / 1024:7.1f}"


def spread(values: list[float]) -> str:
    if not values:
        return "-"
    return f"{statistics.median(values):7.1f} ({min(values):.1f}–{max(values):.1f})"


def one_run(desk: Desktop, argv: list[str], name: str, args, rows: dict, splits: dict) -> str:
    """One program through the whole timeline; adds its samples to rows."""
    trace = desk.root / "out" / f"{name}.trace"
    trace.unlink(missing_ok=True)
    out = open(desk.root / "out" / f"{name}.out", "w+")
    proc, _ = desk.spawn(argv, trace, stdout=out)
    shell = name == "shell"
    try:
        wait_for(trace, "page committed", 30)
        committed = time.monotonic()

        def at(t: float) -> None:
            time.sleep(max(0.0, t - time.monotonic()))

        def add(label: str) -> None:
            rows[name].setdefault(label, []).append(sample(proc.pid))

        at(committed + args.idle - 8)
        add(f"idle, {args.idle - 8} s after the load")
        splits[name] = split(proc.pid)
        if shell:
            os.kill(proc.pid, signal.SIGUSR2)
            at(committed + args.idle - 2)
            add(f"idle, {args.idle - 2} s after the load, collected")
        wait_for(trace, "feed started", 30)
        started = time.monotonic()
        for minute in range(1, args.minutes + 1):
            at(started + 60 * minute - 6)
            add(f"traffic, {60 * minute - 6} s in")
            if shell:
                os.kill(proc.pid, signal.SIGUSR2)
                at(started + 60 * minute - 1)
                add(f"traffic, {60 * minute - 1} s in, collected")
        wait_for(trace, "feed finished", 30)
        marks = [m for m in read_trace(trace) if m.startswith("feed finished")]
    finally:
        desk.stop(proc)
    out.seek(0)
    return f"{name}: {marks} {out.read().strip()}"


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--minutes", type=int, default=3)
    ap.add_argument("--idle", type=int, default=20)
    ap.add_argument("--tolerance-mib", type=float, default=2.0)
    args = ap.parse_args()
    if args.idle < 10:
        raise SystemExit("--idle must be at least 10 s (two samples and a collection fit in it)")
    bench = Path(args.build) / "bench" / "startup"
    page = f"--page=/memory.html?idle={args.idle}&seconds={args.minutes * 60}"
    programs = {"bare": [str(bench / "hx_startup_bare"), page], "shell": [str(bench / "hx_startup_shell"), page]}
    desk = Desktop()
    rows: dict[str, dict[str, list[dict[str, int]]]] = {name: {} for name in programs}
    splits: dict[str, dict[str, int]] = {}
    feeds = []
    try:
        for run in range(args.runs):
            for name, argv in programs.items():
                feeds.append(one_run(desk, argv, name, args, rows, splits))
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        desk.close()

    def fig(samples: list[dict[str, int]], key: str) -> list[float]:
        return [x.get(key, 0) / 1024 for x in samples]

    print(f"memory, MiB, median (min–max) of {args.runs} runs; every process of the tree")
    for measure, title in (("anon", "Pss_Anon + Pss_Shmem (private: the comparison)"), ("uss", "USS (private pages)"),
                           ("pss", "PSS (moves with other programs)"), ("rss", "RSS")):
        print(f"\n{title}")
        print(f"{'':42} {'ui':>22} {'web':>22} {'network':>22} {'total':>22}")
        for name in programs:
            for label, samples in rows[name].items():
                print(f"{name + ': ' + label:42} " + " ".join(f"{spread(fig(samples, f'{measure} {k}')):>22}"
                                                             for k in ("ui", "web", "network", "total")))
    print("\nshell minus bare, Pss_Anon + Pss_Shmem, MiB (median of the runs' differences):")
    for label in rows["bare"]:
        if label not in rows["shell"]:
            continue
        diffs = {k: [s - b for s, b in zip(fig(rows["shell"][label], f"anon {k}"), fig(rows["bare"][label], f"anon {k}"))]
                 for k in ("ui", "web", "network", "total")}
        print(f"  {label:40} " + "  ".join(f"{k} {statistics.median(v):+.1f}" for k, v in diffs.items()))
    print(f"\ngrowth per minute of traffic after the first minute, Pss_Anon + Pss_Shmem, MiB "
          f"(tolerance {args.tolerance_mib} MiB a minute):")
    for name in programs:
        for suffix in ("", ", collected"):
            labels = [f"traffic, {60 * m - (1 if suffix else 6)} s in{suffix}" for m in range(1, args.minutes + 1)]
            if not all(label in rows[name] for label in labels) or args.minutes < 2:
                continue
            per_run = []
            for run in range(args.runs):
                first = rows[name][labels[0]][run]
                last = rows[name][labels[-1]][run]
                per_run.append({k: (last.get(f"anon {k}", 0) - first.get(f"anon {k}", 0)) / 1024 / (args.minutes - 1)
                                for k in ("ui", "web", "network")})
            worst = max(max(r.values()) for r in per_run)
            print(f"  {name}{suffix}: " + "  ".join(f"{k} {spread([r[k] for r in per_run]).strip()}"
                                                   for k in ("ui", "web", "network"))
                  + f"; worst {worst:+.2f}: " + ("within tolerance" if worst <= args.tolerance_mib else "OVER tolerance"))
    print("\nfeeds: " + "; ".join(feeds))
    bare_split, shell_split = splits["bare"], splits["shell"]
    print("\nshell UI minus bare UI by mapping, PSS, idle, last run (largest differences, KiB):")
    diffs = {k: shell_split.get(k, 0) - bare_split.get(k, 0) for k in set(shell_split) | set(bare_split)}
    for k, v in sorted(diffs.items(), key=lambda kv: -abs(kv[1]))[:15]:
        print(f"  {v:+8d}  {k}")


if __name__ == "__main__":
    main()
