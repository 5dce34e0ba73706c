#!/usr/bin/env bash
# Fuzzes one parser of outside input with AFL++ for a while.
# Usage: tools/fuzz.sh url|settings|combo [seconds, default 300]
# Builds the fuzz targets with AFL++ instrumentation into build/fuzz (AFL++
# comes from Debian's afl++ package, installed here on first use), starts
# from fuzz/seeds/<target> and leaves findings in build/fuzz/out/<target>.
# Exits non-zero when the run found a crash or a hang.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: tools/fuzz.sh url|settings|combo [seconds]}"
seconds="${2:-300}"
build="$repo/build/fuzz"

if ! command -v afl-fuzz >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends afl++
fi

# The classic GCC mode: the project needs C++23 as g++ knows it.
CC=afl-gcc CXX=afl-g++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHX_BUILD_TESTS=OFF -DHX_BUILD_BENCH=OFF -DHX_BUILD_FUZZ=ON >/dev/null
AFL_QUIET=1 ninja -C "$build" -j"$(nproc)" "hx_fuzz_$target"

out="$build/out/$target"
rm -rf "$out"
mkdir -p "$build/out"
AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  afl-fuzz -V "$seconds" -i "$repo/fuzz/seeds/$target" -o "$out" -- "$build/fuzz/hx_fuzz_$target" \
  >"$build/out/$target.log" 2>&1 || { tail -20 "$build/out/$target.log" >&2; exit 1; }

stats="$out/default/fuzzer_stats"
[ -f "$stats" ] && grep -E "^(execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs)" "$stats"
crashes=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt 2>/dev/null | wc -l)
if [ "$crashes" -gt 0 ]; then
  echo "fuzz: $crashes finding(s) in $out/default/crashes and hangs" >&2
  exit 1
fi
echo "fuzz: no crash or hang in ${seconds}s"
