"""Prints the bridge benchmark's figures per transport as one table."""
import json
import sys
from pathlib import Path


def main() -> None:
    folder = Path(sys.argv[1])
    for transport in sys.argv[2:]:
        text = (folder / f"{transport}.json").read_text()
        try:
            r = json.loads(text[text.index("{"):])
        except ValueError:
            print(f"{transport}: no result")
            continue
        if "error" in r:
            print(f"{transport}: {r['error']}")
            continue
        ping = r["invoke_bench_ping"]
        print(f"\n{transport}: invoke median {ping['median_ms']:.3f} ms, mixed order ok: {r['mixed_order_ok']}")
        lat = {x["size"]: x for x in r["latency"]}
        print(f"{'size':>9} {'MB/s':>8} {'MB/s copy':>10} {'median ms':>10} {'p99 ms':>8} {'bad':>4}")
        rows = {}
        for t in r["throughput"]:
            rows.setdefault(t["size"], {})[t["copy"]] = t
        for size, row in sorted(rows.items()):
            bad = sum(x["out_of_order_or_bad"] for x in row.values())
            print(f"{size:>9} {row[False]['mb_per_s']:>8.1f} {row[True]['mb_per_s']:>10.1f} "
                  f"{lat[size]['median_ms']:>10.2f} {lat[size]['p99_ms']:>8.2f} {bad:>4}")
        loop = r["event_loop"]
        print(f"event loop: postMessage median {loop['post_message']['median_ms']:.3f} ms, "
              f"setTimeout(0) median {loop['set_timeout_0']['median_ms']:.3f} ms")
        print("fresh ArrayBuffer + copy in the page: " +
              ", ".join(f"{b['size']}: {b['mb_per_s']:.0f} MB/s" for b in r["buffer_cost"]))


if __name__ == "__main__":
    main()
