#!/usr/bin/env bash
# Download throughput of the update transport from the loopback update
# server against the curl tool fetching the same file, and the transport's
# peak memory while it holds the package. Every figure in MiB/s (2^20 bytes
# a second), the median and spread (min–max) of three runs. The loopback
# server takes a free port of its own.
# Usage: bench/update_download.sh <build dir> [package MB]
set -euo pipefail

build="$(cd "${1:?usage: update_download.sh <build dir> [MB]}" && pwd)"
mb="${2:-100}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$repo/tools/gen-cert.sh" "$work" >/dev/null
head -c "$((mb * 1000 * 1000))" /dev/urandom > "$work/halvex_0.3.9_amd64.deb"
python3 "$repo/tools/update_server.py" publish --folder "$work/site" --package "$work/halvex_0.3.9_amd64.deb" \
  --version 0.3.9 --base-url "https://localhost:$port" >/dev/null
python3 "$repo/tools/update_server.py" serve --folder "$work/site" --cert "$work/cert.pem" --key "$work/key.pem" \
  --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
url="https://localhost:$port/packages/halvex_0.3.9_amd64.deb"
for _ in $(seq 1 100); do
  curl -s -o /dev/null --cacert "$work/cert.pem" "https://localhost:$port/updates/linux/x86_64/0.3.8/" && break
  sleep 0.1
done

spread() {  # bytes-per-second figures on stdin -> "median (min–max) MiB/s"
  python3 -c '
import statistics, sys
v = [float(x) / 1048576 for x in sys.stdin.read().split()]
print(f"{statistics.median(v):.1f} MiB/s ({min(v):.1f}–{max(v):.1f}) over {len(v)} runs")'
}

echo "== curl tool, to /dev/null"
for _ in 1 2 3; do
  curl -s -o /dev/null --cacert "$work/cert.pem" -H "Accept: application/octet-stream" -w "%{speed_download}\n" "$url"
done | spread

echo "== curl tool, into memory (tmpfs)"
for _ in 1 2 3; do
  curl -s -o /dev/shm/hx-bench-download --cacert "$work/cert.pem" -H "Accept: application/octet-stream" \
    -w "%{speed_download}\n" "$url"
  rm -f /dev/shm/hx-bench-download
done | spread

echo "== the shell's transport"
HX_BENCH_UPDATE_URL="$url" HX_BENCH_UPDATE_CERT="$work/cert.pem" \
  HX_BENCH_UPDATE_WARMUP_URL="https://localhost:$port/updates/linux/x86_64/0.3.8/" \
  "$build/bench/hx_bench" --benchmark_filter='BM_UpdateDownloadLoopback' --benchmark_repetitions=3 \
  --benchmark_format=json >"$work/shell.json"
python3 - "$work/shell.json" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
v = [b["bytes_per_second"] / 1048576 for b in runs]
print(f"{statistics.median(v):.1f} MiB/s ({min(v):.1f}–{max(v):.1f}) over {len(v)} runs")
extra = {k: [b[k] for b in runs] for k in runs[0] if k not in ("bytes_per_second",) and isinstance(runs[0][k], (int, float))
         and k.startswith(("package", "peak"))}
for k, values in extra.items():
    print(f"  {k}: {statistics.median(values):.1f} ({min(values):.1f}–{max(values):.1f})")
PY
