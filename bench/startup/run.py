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
            print(f"run {i + 1} of {args.runs}", file=sys.stderr)
            for name, argv in programs.items():
                runs[name].append(one_run(desk, argv, desk.root / "out" / f"{name}-{i}.trace"))
    finally:
        desk.close()

    def spread(values: list[float], digits: int = 1) -> str:
        if not values:
            return "      -"
        return f"{statistics.median(values):7.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"

    def values(name: str, milestone: str) -> list[float]:
        return [r[milestone] for r in runs[name] if milestone in r]

    print(f"median (min–max) of {args.runs} runs each, ms since the process was started")
    print(f"{'milestone':32} {'bare':>22} {'shell':>22}")
    for name in COMMON:
        print(f"{name:32} {spread(values('bare', name)):>22} {spread(values('shell', name)):>22}")
    print()
    print("shell milestones (median, ms since start; step = from the previous line)")
    previous = 0.0
    names = {name for r in runs["shell"] for name in r}
    for at, name in sorted((median(runs["shell"], n), n) for n in names):
        print(f"  {name:32} {at:8.1f}  {at - previous:+8.1f}")
        previous = at
    pairs = list(zip(runs["shell"], runs["bare"]))
    print()
    for milestone in ("first answer", "first paint"):
        ratios = [r[milestone] / b[milestone] for r, b in pairs if milestone in r and milestone in b]
        print(f"{milestone}: shell / bare {spread(ratios, 3).strip()} per run pair "
              f"(goal <= 1.00: {'met' if ratios and statistics.median(ratios) <= 1.0 else 'NOT met'})")
    # Every millisecond the shell adds to the first answer, in three parts
    # that sum to the whole difference: before main (its extra libraries
    # loaded and relocated), from main to the load request (configuration,
    # host, window, web view; the bare program makes its window before the
    # load request, the shell after it, so the parts are taken as measured),
    # and from the load request to the first answer (the web extension, the
    # bridge script, the ring, the dispatcher).
    def parts(r: dict[str, float], b: dict[str, float]) -> tuple[float, float, float]:
        return (r["main entered"] - b["main entered"],
                (r["load requested"] - r["main entered"]) - (b["load requested"] - b["main entered"]),
                (r["first answer"] - r["load requested"]) - (b["first answer"] - b["load requested"]))
    split = [parts(r, b) for r, b in pairs]
    print("what the shell adds to the first answer, ms, median (min–max) of the run pairs:")
    print(f"  before main                   {spread([x[0] for x in split])}")
    print(f"  main to the load request      {spread([x[1] for x in split])}")
    print(f"  load request to first answer  {spread([x[2] for x in split])}")
    print(f"  in all                        {spread([sum(x) for x in split])}")
    handling = [r["first answer"] - r["first page message"] for r in runs["shell"]]
    print(f"  (of the last: the first command handled in {spread(handling).strip()}; the page's first message "
          f"came {spread([(r['first page message'] - r['load requested']) - (b['first page message'] - b['load requested']) for r, b in pairs]).strip()} later than the bare page's)")
    for name, colours in COLOURS.items():
        print(f"colour on screen right after the first paint ({name}): "
              + ", ".join(f"#{c} x{n}" for c, n in collections.Counter(colours).most_common()))
    for name in ("bare", "shell"):
        firsts = sorted(r["first answer"] for r in runs[name])
        print(f"  {name} first answer, all runs: {' '.join(f'{v:.0f}' for v in firsts)}")

if __name__ == "__main__":
    main()
