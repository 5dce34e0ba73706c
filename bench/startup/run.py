#!/usr/bin/env python3
"""Start-up of the shell against the bare WebKitGTK program: both load the
same bundled page under the same scheme; the shell's first message is the
page's first answered command, the bare program's the page's first script
message (answered). The two alternate, `--runs` each; times are medians,
in ms from the moment before the harness starts the process (CLOCK_BOOTTIME,
the clock of the trace lines).

usage: run.py <build dir> [--runs N]"""

import argparse
import collections
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from session import Desktop, read_trace  # noqa: E402

COMMON = ["main entered", "gtk initialised", "web view created", "window created", "load requested",
          "page committed", "first page message", "first answer", "first paint"]



def screen_colour(desk: Desktop) -> str:
    """The colour in the middle of where the window opens (openbox puts a
    1280x800 window at the top left of the 1600x1000 screen)."""
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+640+400", "txt:-"], env=desk.env,
                         capture_output=True, text=True, timeout=20).stdout
    m = re.search(r"#([0-9A-Fa-f]{6})", out)
    return m.group(1).lower() if m else "?"


COLOURS: dict[str, list[str]] = collections.defaultdict(list)


def one_run(desk: Desktop, argv: list[str], trace: Path) -> dict[str, float]:
    trace.unlink(missing_ok=True)
    proc, started = desk.spawn(argv, trace)
    deadline = time.monotonic() + 30
    marks: dict[str, float] = {}
    sampled = False
    while time.monotonic() < deadline:
        marks = read_trace(trace)
        if "first paint" in marks and not sampled:
            # What the user sees right after the first frame, before the page.
            sampled = True
            if "page committed" not in marks:
                COLOURS[Path(argv[0]).name].append(screen_colour(desk))
        if "first answer" in marks and "first paint" in marks:
            break
        time.sleep(0.01)
    time.sleep(0.3)
    marks = read_trace(trace)
    desk.stop(proc)
    if "first answer" not in marks:
        raise SystemExit(f"{argv[0]}: no first answer within 30 s; trace: {marks}")
    return {name: at - started for name, at in marks.items()}


def median(runs: list[dict[str, float]], name: str) -> float | None:
    values = [r[name] for r in runs if name in r]
    return statistics.median(values) if values else None


def fmt(v: float | None) -> str:
    return f"{v:8.1f}" if v is not None else "       -"


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=10)
    args = ap.parse_args()
    bench = Path(args.build) / "bench" / "startup"
    programs = {"bare": [str(bench / "hx_startup_bare")], "shell": [str(bench / "hx_startup_shell")]}
    desk = Desktop()
    try:
        runs: dict[str, list[dict[str, float]]] = {"bare": [], "shell": []}
        # One unmeasured start of each fills the caches both share.
        for name, argv in programs.items():
            one_run(desk, argv, desk.root / "out" / f"{name}-warm.trace")
        for i in range(args.runs):
            for name, argv in programs.items():
                runs[name].append(one_run(desk, argv, desk.root / "out" / f"{name}-{i}.trace"))
    finally:
        desk.close()

    print(f"median of {args.runs} runs each, ms since the process was started")
    print(f"{'milestone':32} {'bare':>8} {'shell':>8}")
    for name in COMMON:
        print(f"{name:32} {fmt(median(runs['bare'], name))} {fmt(median(runs['shell'], name))}")
    print()
    print("shell breakdown (median, ms since start; step = from the previous line)")
    previous = 0.0
    names = {name for r in runs["shell"] for name in r}
    for at, name in sorted((median(runs["shell"], n), n) for n in names):
        print(f"  {name:32} {at:8.1f}  {at - previous:+8.1f}")
        previous = at
    bare_first = median(runs["bare"], "first answer")
    shell_first = median(runs["shell"], "first answer")
    print()
    print(f"first message: bare {bare_first:.1f} ms, shell {shell_first:.1f} ms, ratio {shell_first / bare_first:.3f}"
          " (goal <= 1.05)")
    print(f"first paint:   bare {fmt(median(runs['bare'], 'first paint')).strip()} ms, "
          f"shell {fmt(median(runs['shell'], 'first paint')).strip()} ms")
    for name, colours in COLOURS.items():
        print(f"colour on screen right after the first paint ({name}): "
              + ", ".join(f"#{c} x{n}" for c, n in collections.Counter(colours).most_common()))
    # The shell's own share: what it does before the load is requested that
    # the bare program does not (the extra loading of its libraries
    # included), and its handling of the first command. The bare program
    # makes its window before the load and the shell after it, so the bare
    # program's window does not count on its side.
    def before_load(r: dict[str, float], b: dict[str, float]) -> float:
        bare_window = b["window created"] - b["web view created"]
        return r["load requested"] - (b["load requested"] - bare_window)

    def per_run_own(r: dict[str, float], b: dict[str, float]) -> float:
        handling = (r["first answer"] - r["first page message"]) - (b["first answer"] - b["first page message"])
        return before_load(r, b) + handling
    own = [per_run_own(r, b) for r, b in zip(runs["shell"], runs["bare"])]
    before = statistics.median(before_load(r, b) for r, b in zip(runs["shell"], runs["bare"]))
    handling = statistics.median(r["first answer"] - r["first page message"] for r in runs["shell"])
    print(f"shell's own share: {statistics.median(own):.1f} ms (goal <= 50): before the load {before:.1f} ms more "
          f"than bare, first command handled in {handling:.1f} ms")
    pre_main = statistics.median(r["main entered"] - b["main entered"] for r, b in zip(runs["shell"], runs["bare"]))
    print(f"  of which before main (loading the shell's extra libraries): {pre_main:.1f} ms")
    for name in ("bare", "shell"):
        firsts = sorted(r["first answer"] for r in runs[name])
        print(f"  {name} first message, all runs: {' '.join(f'{v:.0f}' for v in firsts)}")


if __name__ == "__main__":
    main()
