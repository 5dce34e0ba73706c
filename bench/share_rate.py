#!/usr/bin/env python3
"""A screen share in the real shell under Xvfb (1920x1080x24, 1080p/60 by
default): frames per second reaching the page, CPU of the capture thread per
frame and of every process of the shell's tree beside the same processes
idle (the same animated windows on screen, no share), and the time from a
change on screen to the page's onmessage of the first frame that shows it;
beside it, the same for a change the page paints itself (which adds the
page's own paint reaching the screen).

The change is made by this script itself, outside the shell: it fills a
window of its own (an override-redirect 800x450 window at the top left,
above everything) with a new colour through Xlib and notes the wall clock
(CLOCK_REALTIME, microseconds) right after XSync returns, when the X server
has drawn it and reported the damage. The page notes performance.timeOrigin
+ performance.now() (the same clock; WebKit steps it in whole milliseconds,
so each sample is good to 1 ms) for every frame and afterwards decodes them
to find the first that shows the colour. The breakdown puts beside it the
capture thread's CPU per frame (read-back, pointer, downscale, JPEG) and the
wait the pacer and the 2 ms damage poll add at this rate.

It uses the e2e session (tests/e2e/hxe2e.py) and the e2e build, whose
service port is compiled in: the port is read from the build's
CMakeCache.txt (HX_SERVICE_HOST), so HX_E2E_PORT need not be given.

    HX_SKIP_DEPS=1 HX_E2E_BUILD=$PWD/build/e2e tests/e2e/run.sh -k nothing   # builds it once
    HX_E2E_BUILD=$PWD/build/e2e python3 bench/share_rate.py [--runs 3] [--seconds 10] [--fps 60] [--width 1920]"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from e2e_bench import (TICKS, cpu_percent, cpu_ticks, idle_cpu, percentile, print_process_cpu, spread, thread_stat,
                       tree_ticks, use_e2e_build, wait_settled)

PAINTER = (800, 450)


def parse_args() -> argparse.Namespace:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    ap.add_argument("--runs", type=int, default=3, help="shares started one after another (default 3)")
    ap.add_argument("--seconds", type=float, default=10, help="rate and CPU window per run (default 10)")
    ap.add_argument("--fps", type=int, default=60)
    ap.add_argument("--width", type=int, default=1920)
    ap.add_argument("--changes", type=int, default=20, help="colour changes per run (default 20)")
    ap.add_argument("--meter-loop", action="store_true",
                    help="the page draws the sound panel's meter on every animation frame meanwhile, as the demo "
                         "client once did when idle: what a busy page costs the share")
    return ap.parse_args()


def capture_thread(pid: int) -> Path | None:
    return thread_stat(pid, "hx-capture-vide")


class Painter:
    """An override-redirect window of this process's own, filled with one
    colour at a time through Xlib; answers the wall-clock ms once the X
    server has drawn it."""

    def __init__(self, display: str) -> None:
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XRootWindow.restype = ctypes.c_ulong
        x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDefaultGC.restype = ctypes.c_void_p
        x.XDefaultGC.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
        x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise SystemExit(f"cannot open display {display}")
        screen = x.XDefaultScreen(self.dpy)
        self.gc = x.XDefaultGC(self.dpy, screen)
        self.win = x.XCreateSimpleWindow(self.dpy, x.XRootWindow(self.dpy, screen), 0, 0, PAINTER[0], PAINTER[1], 0,
                                         0, 0)

        class Attributes(ctypes.Structure):  # XSetWindowAttributes
            _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                        ("cursor", ctypes.c_ulong)]

        attributes = Attributes(override_redirect=1)
        x.XChangeWindowAttributes(self.dpy, self.win, 1 << 9, ctypes.byref(attributes))  # CWOverrideRedirect
        x.XMapRaised(self.dpy, self.win)
        x.XSync(self.dpy, 0)

    def fill(self, rgb: tuple[int, int, int]) -> float:
        self.x.XSetForeground(self.dpy, self.gc, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
        self.x.XFillRectangle(self.dpy, self.win, self.gc, 0, 0, PAINTER[0], PAINTER[1])
        self.x.XSync(self.dpy, 0)
        return time.time_ns() / 1e6

    def close(self) -> None:
        self.x.XCloseDisplay(self.dpy)


RECORDER = """
window.__bench = { times: [], kept: [], keep: false };
window.__benchChannel = new hx.Channel((m) => {
  const t = performance.timeOrigin + performance.now();
  if (!(m instanceof ArrayBuffer)) return;
  window.__bench.times.push(t);
  if (window.__bench.keep) window.__bench.kept.push([t, m]);
});
return null;
"""

# The page's own change: an overlay over the whole page gets a new colour
# (after a frame, so the change is the next paint); answers the time of the
# change and of the first frame whose sampled pixels show it. This is the
# page's paint reaching the screen plus the share.
PAGE_CHANGE = """
const [r, g, b] = COLOR;
let o = document.getElementById('bench-overlay');
if (!o) {
  o = document.createElement('div');
  o.id = 'bench-overlay';
  o.style.cssText = 'position:fixed;inset:0;z-index:99999;background:rgb(0,0,0)';
  document.body.append(o);
  await new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
}
await new Promise((res) => requestAnimationFrame(res));
const bench = window.__bench;
bench.kept = []; bench.keep = true;
const t0 = performance.timeOrigin + performance.now();
o.style.background = `rgb(${r},${g},${b})`;
await agent.sleep(400);
bench.keep = false;
for (const [t, m] of bench.kept) {
  const bmp = await createImageBitmap(new Blob([m], { type: 'image/jpeg' }));
  const c = new OffscreenCanvas(bmp.width, bmp.height);
  const x = c.getContext('2d');
  x.drawImage(bmp, 0, 0);
  let hits = 0;
  for (let i = 1; i < 16; i++) for (let j = 1; j < 16; j++) {
    const p = x.getImageData(Math.floor(bmp.width * i / 16), Math.floor(bmp.height * j / 16), 1, 1).data;
    if (Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40) hits++;
  }
  bmp.close();
  if (hits >= 8) return t - t0;
}
return null;
"""

# The first kept frame after `since` whose sampled pixels inside the
# painter's window show the colour; answers its arrival time.
FIND = """
const [since, r, g, b, pw, ph, sw] = ARGS;
const kept = window.__bench.kept;
window.__bench.kept = [];
for (const [t, m] of kept) {
  if (t < since - 1) continue;
  const bmp = await createImageBitmap(new Blob([m], { type: 'image/jpeg' }));
  const scale = bmp.width / sw;
  const c = new OffscreenCanvas(bmp.width, bmp.height);
  const x = c.getContext('2d');
  x.drawImage(bmp, 0, 0);
  let hits = 0;
  for (let i = 1; i < 8; i++) for (let j = 1; j < 8; j++) {
    const p = x.getImageData(Math.floor(pw * scale * i / 8), Math.floor(ph * scale * j / 8), 1, 1).data;
    if (Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40) hits++;
  }
  bmp.close();
  if (hits >= 40) return t;
}
return null;
"""


def main() -> None:
    args = parse_args()
    use_e2e_build()
    os.environ.setdefault("HX_E2E_SCREEN", "1920x1080x24")
    import hxe2e  # noqa: E402

    s = hxe2e.session()
    anims = []
    painter = None
    runs = []
    try:
        s.ensure_shell()
        solid = hxe2e.find_helper("hx_solid_window")
        # Three windows redrawn about 60 times a second each, out of phase:
        # the screen changes more often than the share's rate.
        anims = [subprocess.Popen([str(solid), "--size", "64x64", "--animate"], env=s.env, stdout=subprocess.PIPE)
                 for _ in range(3)]
        for anim in anims:
            anim.stdout.readline()
        painter = Painter(s.env["DISPLAY"])
        painter.fill((0, 0, 0))
        s.js(RECORDER)
        if args.meter_loop:
            s.js("const pen = document.getElementById('snd-meter').getContext('2d');"
                 "const draw = () => { pen.clearRect(0, 0, 480, 44); for (let c = 0; c < 2; c++) {"
                 " const g = pen.createLinearGradient(0, 0, 480, 0); g.addColorStop(0, '#3ecf8e');"
                 " g.addColorStop(1, '#ff6b6b'); pen.fillStyle = g; pen.fillRect(0, c * 22, 240, 19); }"
                 " requestAnimationFrame(draw); }; requestAnimationFrame(draw); return null;")
        pid = s.shell.pid
        wait_settled(pid)
        for run in range(args.runs):
            # The same seconds with the same windows on screen and no share.
            time.sleep(1)
            idle = idle_cpu(pid, args.seconds)

            answer = s.js(f"return await hx.invoke('start_video_capture', {{ sourceId: 'screen:0', "
                          f"width: {args.width}, fps: {args.fps}, quality: 0.6, onData: window.__benchChannel }});",
                          timeout_s=30)
            assert answer is None, answer
            time.sleep(2)
            thread = capture_thread(pid)
            n0 = s.js("return window.__bench.times.length;")
            c0 = cpu_ticks(thread) if thread else 0
            t0 = tree_ticks(pid)
            w0 = time.monotonic()
            time.sleep(args.seconds)
            n1 = s.js("return window.__bench.times.length;")
            wall = time.monotonic() - w0
            c1 = cpu_ticks(thread) if thread else 0
            t1 = tree_ticks(pid)
            frames = n1 - n0
            busy = cpu_percent(t0, t1, wall)

            latencies = []
            for i in range(args.changes):
                color = [(255, 0, 255), (0, 255, 0), (0, 0, 255)][i % 3]
                s.js("window.__bench.kept = []; window.__bench.keep = true; return null;")
                time.sleep(0.05 + 0.017 * (i % 7) / 7)  # spread the changes over the frame interval
                at = painter.fill(color)
                time.sleep(0.3)
                seen = s.js("window.__bench.keep = false; " +
                            FIND.replace("ARGS", str([at, *color, *PAINTER, 1920])), timeout_s=30)
                if seen is not None:
                    latencies.append(seen - at)
            painted = []
            for i in range(args.changes // 2):
                color = [(255, 0, 255), (255, 255, 0)][i % 2]
                ms = s.js(PAGE_CHANGE.replace("COLOR", str(list(color))), timeout_s=30)
                if ms is not None:
                    painted.append(ms)
            s.js("document.getElementById('bench-overlay').remove(); return null;")
            s.js("await hx.invoke('stop_video_capture', {}); return null;", timeout_s=30)
            runs.append({"fps": frames / wall, "thread_ms": (c1 - c0) / TICKS * 1000 / max(frames, 1),
                         "thread_pct": (c1 - c0) / TICKS / wall * 100, "busy": busy, "idle": idle,
                         "latencies": latencies, "painted": painted})
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        if painter:
            painter.close()
        for anim in anims:
            anim.terminate()
        s.close()

    interval = 1000 / args.fps
    print(f"share of screen:0 (1920x1080) at most {args.width} wide at {args.fps} fps, "
          f"median (min–max) of {args.runs} runs of {args.seconds:.0f} s")
    print(f"frames at the page: {spread([r['fps'] for r in runs])} fps")
    print(f"capture thread: {spread([r['thread_ms'] for r in runs], 2)} ms CPU per frame, "
          f"{spread([r['thread_pct'] for r in runs])} % of a core")
    print_process_cpu(runs, "same windows, no share")
    every = [x for r in runs for x in r["latencies"]]
    if every:
        print(f"screen change -> page onmessage, ms ({len(every)} of {args.runs * args.changes} changes seen; "
              f"the page's clock steps 1 ms):")
        print(f"  median {statistics.median(every):.1f}, p90 {percentile(every, 0.9):.1f}, "
              f"min {min(every):.1f}, max {max(every):.1f}; per run median "
              f"{spread([statistics.median(r['latencies']) for r in runs if r['latencies']])}")
        thread_ms = statistics.median(r["thread_ms"] for r in runs)
        print(f"  breakdown (medians): read-back + pointer + downscale + JPEG {thread_ms:.1f} ms (the capture "
              f"thread's CPU per frame); the rest, {statistics.median(every) - thread_ms:.1f} ms, is the wait for "
              f"the 2 ms damage poll and for the pacer (up to one interval, {interval:.1f} ms), the ring and the "
              f"page's turn to run onmessage (bench/bridge: about 0.3 ms for 200 KB on an idle page)")
        painted = [x for r in runs for x in r["painted"]]
        if painted:
            print(f"  the page's own change (an overlay recoloured) -> the first frame showing it at the page: median "
                  f"{statistics.median(painted):.1f} ms, p90 {percentile(painted, 0.9):.1f} ({len(painted)} seen): "
                  f"the difference is the page's own paint reaching the screen, which the share does not add")
        print(f"  goal: median <= 33 ms ({'met' if statistics.median(every) <= 33 else 'NOT met'}), "
              f"p90 <= 40 ms ({'met' if percentile(every, 0.9) <= 40 else 'NOT met'})")


if __name__ == "__main__":
    main()
