#!/usr/bin/env python3
"""A screen share on Wayland through the desktop's ScreenCast portal, in the
real shell on the test Wayland desktop (tests/wayland/session.sh: headless
sway, PipeWire, WirePlumber, the real portal frontend and the test
desktop's ScreenCast backend), beside the same figures on X11 from
bench/share_rate.py in the same run.

The "screen" is the test backend's PipeWire stream: 1920x1080 BGRx at 60
frames a second by default, one colour at a time. Measured: frames per
second reaching the page, CPU per frame of the capture thread and of the
shell's PipeWire thread (which copies each frame out of the shared buffer),
CPU of every process of the shell's tree, and the time from the producer
queueing the first frame of a new colour (CLOCK_REALTIME, written by the
producer to HX_SCREENCAST_CHANGES) to the page's onmessage of the first
frame showing it (performance.timeOrigin + performance.now(), the same
clock, in whole milliseconds).

    HX_SKIP_DEPS=1 HX_E2E_BUILD=$PWD/build/e2e tests/e2e/run.sh -k nothing   # builds it once
    HX_E2E_BUILD=$PWD/build/e2e python3 bench/wayland_share_rate.py [--runs 3] [--seconds 10] [--fps 60]
        [--width 1920] [--no-x11]"""

import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

repo = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(repo / "bench"))
import share_rate  # noqa: E402
from e2e_bench import (TICKS, cpu_percent, cpu_ticks, idle_cpu, percentile, print_process_cpu,  # noqa: E402
                       spread, thread_stat, tree_ticks, use_e2e_build, wait_settled)

COLOURS = [(255, 0, 255), (0, 255, 0), (0, 0, 255)]
BACKEND = "org.freedesktop.impl.portal.desktop.hxtest"

RECORDER = share_rate.RECORDER

# The first kept frame whose sampled pixels show the colour; its arrival.
FIND = """
const [r, g, b] = ARGS;
const kept = window.__bench.kept;
window.__bench.kept = [];
for (const [t, m] of kept) {
  const bmp = await createImageBitmap(new Blob([m], { type: 'image/jpeg' }));
  const c = new OffscreenCanvas(bmp.width, bmp.height);
  const x = c.getContext('2d');
  x.drawImage(bmp, 0, 0);
  let hits = 0;
  for (let i = 1; i < 8; i++) for (let j = 1; j < 8; j++) {
    const p = x.getImageData(Math.floor(bmp.width * i / 8), Math.floor(bmp.height * j / 8), 1, 1).data;
    if (Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40) hits++;
  }
  bmp.close();
  if (hits >= 40) return t;
}
return null;
"""


def parse_args() -> argparse.Namespace:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--fps", type=int, default=60)
    ap.add_argument("--width", type=int, default=1920)
    ap.add_argument("--changes", type=int, default=20)
    ap.add_argument("--no-x11", action="store_true", help="the Wayland figures only")
    return ap.parse_args()


def main() -> None:
    args = parse_args()
    build = use_e2e_build()
    changes_file = build / "run-screencast-changes.txt"
    changes_file.unlink(missing_ok=True)
    # Read by the test backend, which the session's start hook starts.
    os.environ.update({"HX_SCREENCAST_SIZE": "1920x1080", "HX_SCREENCAST_FPS": str(args.fps),
                       "HX_SCREENCAST_COLOR": "000000", "HX_SCREENCAST_CHANGES": str(changes_file)})
    sys.path.insert(0, str(repo / "tests" / "e2e" / "wayland"))
    import hxwayland  # noqa: E402

    s = hxwayland.session()
    runs = []
    control = lambda command: s.bus_call(BACKEND, "/org/hx/test/screencast",  # noqa: E731
                                         "org.hx.test.ScreenCast.Control", command)
    try:
        s.ensure_shell()
        s.js(RECORDER)
        pid = s.shell.pid
        wait_settled(pid)
        for run in range(args.runs):
            control("color 000000")
            # The same seconds without a share: what the page and the
            # desktop cost the shell anyway.
            time.sleep(1)
            idle = idle_cpu(pid, args.seconds)
            answer = s.js(f"return await hx.invoke('start_video_capture', {{ sourceId: 'portal:monitor', "
                          f"width: {args.width}, fps: {args.fps}, quality: 0.6, onData: window.__benchChannel }});",
                          timeout_s=60)
            assert answer is None, answer
            time.sleep(2)
            capture = thread_stat(pid, "hx-capture-vide")
            pipewire = thread_stat(pid, "hx-pipewire")
            n0 = s.js("return window.__bench.times.length;")
            c0 = cpu_ticks(capture) if capture else 0
            p0 = cpu_ticks(pipewire) if pipewire else 0
            t0 = tree_ticks(pid)
            w0 = time.monotonic()
            time.sleep(args.seconds)
            n1 = s.js("return window.__bench.times.length;")
            wall = time.monotonic() - w0
            c1 = cpu_ticks(capture) if capture else 0
            p1 = cpu_ticks(pipewire) if pipewire else 0
            t1 = tree_ticks(pid)
            frames = n1 - n0
            busy = cpu_percent(t0, t1, wall)

            latencies = []
            for i in range(args.changes):
                colour = COLOURS[i % 3]
                hex_colour = "%02X%02X%02X" % colour
                s.js("window.__bench.kept = []; window.__bench.keep = true; return null;")
                time.sleep(0.05 + 0.017 * (i % 7) / 7)
                before = changes_file.read_text().splitlines() if changes_file.exists() else []
                control(f"color {hex_colour}")
                s._wait(lambda: len(changes_file.read_text().splitlines()) > len(before), 10, "the producer's change")
                line = changes_file.read_text().splitlines()[len(before)].split()
                at = int(line[0]) / 1000
                time.sleep(0.3)
                seen = s.js("window.__bench.keep = false; " + FIND.replace("ARGS", str(list(colour))), timeout_s=30)
                if seen is not None and line[1] == hex_colour:
                    latencies.append(seen - at)
            s.js("await hx.invoke('stop_video_capture', {}); return null;", timeout_s=30)
            ticks = TICKS
            runs.append({"fps": frames / wall, "thread_ms": (c1 - c0) / ticks * 1000 / max(frames, 1),
                         "pipewire_ms": (p1 - p0) / ticks * 1000 / max(frames, 1), "busy": busy, "idle": idle,
                         "latencies": latencies})
            print(f"Wayland run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        s.close()

    print(f"Wayland: share of the portal's 1920x1080 stream at most {args.width} wide at {args.fps} fps, "
          f"median (min–max) of {args.runs} runs of {args.seconds:.0f} s")
    print(f"frames at the page: {spread([r['fps'] for r in runs])} fps")
    print(f"capture thread: {spread([r['thread_ms'] for r in runs], 2)} ms CPU per frame; PipeWire thread (copy "
          f"out of the shared buffer): {spread([r['pipewire_ms'] for r in runs], 2)} ms per frame sent")
    print_process_cpu(runs, "no share")
    every = [x for r in runs for x in r["latencies"]]
    if every:
        print(f"stream change -> page onmessage, ms ({len(every)} of {args.runs * args.changes} changes seen): "
              f"median {statistics.median(every):.1f}, p90 {percentile(every, 0.9):.1f}, min {min(every):.1f}, "
              f"max {max(every):.1f}")
    sys.stdout.flush()
    if not args.no_x11:
        print("\nX11, the same share on Xvfb (bench/share_rate.py):", flush=True)
        subprocess.run([sys.executable, str(repo / "bench" / "share_rate.py"), "--runs", str(args.runs),
                        "--seconds", str(args.seconds), "--fps", str(args.fps), "--width", str(args.width),
                        "--changes", str(args.changes)], check=False)


if __name__ == "__main__":
    main()
