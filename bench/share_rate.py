#!/usr/bin/env python3
"""A 1080p/60 screen share in the real shell under Xvfb (1920x1080x24):
frames per second reaching the page, CPU per frame of the capture thread and
of the shell's processes, and the time from a change on screen to the page's
onmessage of the first frame that shows it.

    HX_SKIP_DEPS=1 tests/e2e/run.sh -k nothing   # builds build/e2e once
    HX_E2E_PORT=9520 python3 bench/share_rate.py [seconds] [fps] [width]

It uses the e2e session (tests/e2e/hxe2e.py) with a 1920x1080 screen."""

import os
import statistics
import sys
import time
from pathlib import Path

repo = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(repo / "tests" / "e2e"))
os.environ.setdefault("HX_E2E_SCREEN", "1920x1080x24")
os.environ.setdefault("HX_E2E_BUILD", str(repo / "build" / "e2e"))

import hxe2e  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(path: Path) -> int:
    fields = path.read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def capture_thread(pid: int) -> Path | None:
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            if (task / "comm").read_text().strip() == "hx-capture-vide":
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
                children = (task / "children").read_text().split()
                todo.extend(int(c) for c in children)
        except OSError:
            pass
    return out


RECORDER = """
window.__bench = { times: [], keep: null, kept: [] };
window.__benchChannel = new hx.Channel((m) => {
  const t = performance.now();
  if (m instanceof ArrayBuffer) {
    window.__bench.times.push(t);
    if (window.__bench.keep !== null) window.__bench.kept.push([t, m]);
  }
});
const o = document.createElement('div');
o.id = 'bench-overlay';
o.style.cssText = 'position:fixed;inset:0;z-index:99999;background:rgb(0,255,0)';
document.body.append(o);
return null;
"""

# Sets the overlay's colour after a paint, then finds the first kept frame
# whose sampled pixels show it; answers the milliseconds in between.
LATENCY = """
const [r, g, b] = COLOR;
const bench = window.__bench;
await new Promise((res) => requestAnimationFrame(res));
bench.kept = []; bench.keep = true;
const t0 = performance.now();
document.getElementById('bench-overlay').style.background = `rgb(${r},${g},${b})`;
await agent.sleep(800);
bench.keep = null;
for (const [t, m] of bench.kept) {
  if (t < t0) continue;
  const bmp = await createImageBitmap(new Blob([m], { type: 'image/jpeg' }));
  const c = new OffscreenCanvas(bmp.width, bmp.height);
  const x = c.getContext('2d');
  x.drawImage(bmp, 0, 0);
  let hits = 0;
  for (let i = 1; i < 16; i++) for (let j = 1; j < 16; j++) {
    const p = x.getImageData(Math.floor(bmp.width * i / 16), Math.floor(bmp.height * j / 16), 1, 1).data;
    if (Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40) hits++;
  }
  if (hits >= 8) return t - t0;
}
return null;
"""


def main() -> None:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    fps = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    width = int(sys.argv[3]) if len(sys.argv) > 3 else 1920
    s = hxe2e.session()
    try:
        s.ensure_shell()
        solid = hxe2e.find_helper("hx_solid_window")
        import subprocess
        # Three windows redrawn about 60 times a second each, out of phase:
        # the screen changes more often than the share's rate.
        anims = [subprocess.Popen([str(solid), "--size", "64x64", "--animate"], env=s.env, stdout=subprocess.PIPE)
                 for _ in range(3)]
        for anim in anims:
            anim.stdout.readline()
        s.js(RECORDER)
        answer = s.js(f"return await hx.invoke('start_video_capture', {{ sourceId: 'screen:0', width: {width},"
                      f" fps: {fps}, quality: 0.6, onData: window.__benchChannel }});", timeout_s=30)
        assert answer is None, answer
        time.sleep(2)
        pid = s.shell.pid
        thread = capture_thread(pid)
        n0 = s.js("return window.__bench.times.length;")
        c0 = cpu_ticks(thread) if thread else 0
        t0 = tree_ticks(pid)
        w0 = time.monotonic()
        time.sleep(seconds)
        n1 = s.js("return window.__bench.times.length;")
        wall = time.monotonic() - w0
        c1 = cpu_ticks(thread) if thread else 0
        t1 = tree_ticks(pid)
        frames = n1 - n0
        print(f"share {width} wide at {fps} fps: {frames} frames in {wall:.1f} s = {frames / wall:.1f} fps at the page")
        if thread and frames:
            print(f"capture thread: {(c1 - c0) / TICKS * 1000 / frames:.2f} ms CPU per frame "
                  f"({(c1 - c0) / TICKS / wall * 100:.0f} % of a core)")
        for name in sorted(t1):
            d = t1[name] - t0.get(name, 0)
            if d:
                print(f"  {name}: {d / TICKS / wall * 100:.0f} % of a core, "
                      f"{d / TICKS * 1000 / max(frames, 1):.2f} ms per frame")
        latencies = []
        for i in range(10):
            color = [(255, 0, 255), (0, 255, 0)][i % 2]
            ms = s.js(LATENCY.replace("COLOR", str(list(color))), timeout_s=30)
            if ms is not None:
                latencies.append(ms)
        if latencies:
            print(f"screen change -> page onmessage: median {statistics.median(latencies):.0f} ms, "
                  f"min {min(latencies):.0f}, max {max(latencies):.0f} ({len(latencies)} of 10 changes seen)")
        s.js("await hx.invoke('stop_video_capture', {}); return null;", timeout_s=30)

        # Capture -> onmessage without the page's own paint in the way: a
        # window is resized at a known wall-clock time and the page notes
        # (Date.now(), same clock) when the first frame of the new size came.
        import signal
        win = subprocess.Popen([str(solid), "--size", "640x360", "--animate"], env=s.env, stdout=subprocess.PIPE)
        anims.append(win)
        xid = int(win.stdout.readline())
        s.js("window.__sized = []; window.__sizedChannel = new hx.Channel((m) => {"
             "  if (!(m instanceof ArrayBuffer)) return; const e = [Date.now(), 0, 0]; window.__sized.push(e);"
             "  createImageBitmap(new Blob([m], { type: 'image/jpeg' })).then((b) => { e[1] = b.width; e[2] = b.height; b.close(); });"
             "}); return null;")
        s.js(f"return await hx.invoke('start_video_capture', {{ sourceId: 'window:{xid}', width: 1920,"
             f" fps: {fps}, quality: 0.6, onData: window.__sizedChannel }});", timeout_s=30)
        time.sleep(1)
        resize = []
        for i in range(10):
            want = (1280, 720) if i % 2 == 0 else (640, 360)
            sent = time.time() * 1000
            win.send_signal(signal.SIGUSR1)
            time.sleep(0.7)
            frames = s.js("await agent.sleep(100); return window.__sized;")
            hit = next((f for f in frames if f[0] >= sent and (f[1], f[2]) == want), None)
            if hit:
                resize.append(hit[0] - sent)
        if resize:
            print(f"window resized -> page onmessage of the first frame of the new size: median "
                  f"{statistics.median(resize):.0f} ms, min {min(resize):.0f}, max {max(resize):.0f} "
                  f"({len(resize)} of 10)")
        s.js("await hx.invoke('stop_video_capture', {}); return null;", timeout_s=30)
        for anim in anims:
            anim.terminate()
    finally:
        s.close()


if __name__ == "__main__":
    main()
