#!/usr/bin/env bash
# Download throughput of the update transport from the loopback update
# server against the curl tool fetching the same file, and the transport's
# peak memory while it holds the package.
# Usage: bench/update_download.sh <build dir> [package MB]
set -euo pipefail

build="$(cd "${1:?usage: update_download.sh <build dir> [MB]}" && pwd)"
mb="${2:-100}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
port=9547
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

echo "== curl tool (3 runs)"
for _ in 1 2 3; do
  curl -s -o /dev/null --cacert "$work/cert.pem" -H "Accept: application/octet-stream" \
    -w "curl: %{size_download} bytes in %{time_total} s = %{speed_download} B/s\n" "$url"
done

echo "== curl tool into memory (tmpfs), 3 runs"
for _ in 1 2 3; do
  curl -s -o /dev/shm/hx-bench-download --cacert "$work/cert.pem" -H "Accept: application/octet-stream" \
    -w "curl: %{size_download} bytes in %{time_total} s = %{speed_download} B/s\n" "$url"
  rm -f /dev/shm/hx-bench-download
done

echo "== the shell's transport"
HX_BENCH_UPDATE_URL="$url" HX_BENCH_UPDATE_CERT="$work/cert.pem" \
  HX_BENCH_UPDATE_WARMUP_URL="https://localhost:$port/updates/linux/x86_64/0.3.8/" \
  "$build/bench/hx_bench" --benchmark_filter='BM_UpdateDownloadLoopback'
