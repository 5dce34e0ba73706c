"""Prints the bridge benchmark's figures per transport as one table: each
figure is the median over the runs, with the runs' spread (min–max).

usage: summary.py <folder with <transport>.<run>.json> <runs> <transport>..."""
import json
import statistics
import sys
from pathlib import Path


def load(path: Path) -> dict | None:
    try:
        text = path.read_text()
        return json.loads(text[text.index("{"):])
    except (OSError, ValueError):
        return None


def spread(values: list[float], digits: int = 1) -> str:
    if not values:
        return "-"
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def main() -> None:
    folder, runs, transports = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    for transport in transports:
        results = [load(folder / f"{transport}.{run}.json") for run in range(1, runs + 1)]
        failed = [r for r in results if not r or "error" in r]
        results = [r for r in results if r and "error" not in r]
        print(f"\n== {transport}: {len(results)} of {runs} runs"
              + (f" ({len(failed)} failed: {[f.get('error', '?')[:200] if f else 'no result' for f in failed]})"
                 if failed else ""))
        if not results:
            continue
        step = max(r["timer_resolution_ms"] for r in results)
        ping = [r["invoke_bench_ping"] for r in results]
        app = [r["invoke_host_app_name"] for r in results]
        print(f"the page's timer steps {step:.3f} ms; samples are batches of calls divided by their length "
              f"(batch {ping[0]['batch']} for invoke)")
        print(f"invoke round trip, ms, median of each run's median (min–max): bench:ping "
              f"{spread([p['median_ms'] for p in ping], 4)}, host:app_name {spread([p['median_ms'] for p in app], 4)}")
        print(f"start-up, process to first answer, ms: "
              f"{spread([r['startup']['process_to_first_answer_ms'] for r in results])}")
        print("mixed JSON and bytes kept their order: " + ", ".join(str(r["mixed_order_ok"]) for r in results))
        print(f"{'size':>9} {'MiB/s count only':>22} {'MiB/s with copy':>22} {'latency median ms':>24} "
              f"{'p99 of batches ms':>22} {'bad':>4}")
        sizes = sorted({t["size"] for t in results[0]["throughput"]})
        for size in sizes:
            plain = [t["mib_per_s"] for r in results for t in r["throughput"] if t["size"] == size and not t["copy"]]
            copied = [t["mib_per_s"] for r in results for t in r["throughput"] if t["size"] == size and t["copy"]]
            bad = sum(t["out_of_order_or_bad"] for r in results for t in r["throughput"] if t["size"] == size)
            lat = [x for r in results for x in r["latency"] if x["size"] == size]
            print(f"{size:>9} {spread(plain):>22} {spread(copied):>22} "
                  f"{spread([x['median_ms'] for x in lat], 3):>24} {spread([x['p99_ms'] for x in lat], 3):>22} "
                  f"{bad:>4}")
        print(f"  (latency: one message at a time, the command that sends it to the page's handler; "
              f"batches of {', '.join(str(x['batch']) for x in results[0]['latency'])} per size)")
        loops = [r["event_loop"] for r in results]
        print(f"the page's event loop alone, ms: postMessage {spread([x['post_message']['median_ms'] for x in loops], 4)}, "
              f"setTimeout(0) {spread([x['set_timeout_0']['median_ms'] for x in loops], 4)}")
        print("fresh ArrayBuffer + copy in the page, MiB/s: " + ", ".join(
            f"{b['size']}: {spread([x['mib_per_s'] for r in results for x in r['buffer_cost'] if x['size'] == b['size']], 0)}"
            for b in results[0]["buffer_cost"]))
        mem = [r["memory"] for r in results]
        print(f"memory at the end, every process of the tree, MiB: RSS {spread([m['rss_kib'] / 1024 for m in mem])}, "
              f"PSS {spread([m['pss_kib'] / 1024 for m in mem])}, private (USS) {spread([m['uss_kib'] / 1024 for m in mem])}")
        by_name = []
        for m in mem:
            sums: dict[str, list[float]] = {}
            for proc in m["processes"]:
                row = sums.setdefault(proc["name"], [0, 0, 0, 0])
                row[0] += 1
                row[1] += proc["rss_kib"] / 1024
                row[2] += proc["pss_kib"] / 1024
                row[3] += proc["uss_kib"] / 1024
            by_name.append(sums)
        for name in by_name[0]:
            same = [b[name] for b in by_name if name in b]
            print(f"  {name:>16} ×{same[0][0]}: RSS {spread([x[1] for x in same])}, "
                  f"PSS {spread([x[2] for x in same])}, USS {spread([x[3] for x in same])}")

if __name__ == "__main__":
    main()
