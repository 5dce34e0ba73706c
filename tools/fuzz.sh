#!/usr/bin/env bash
# Fuzzes one target with AFL++ in persistent mode.
# Usage: tools/fuzz.sh url|settings|combo|bridge|message [seconds, default 300] [executions]
# Builds the fuzz targets with AFL++'s compiler into build/fuzz (AFL++ and
# clang 16 come from Debian's afl++ and clang-16 packages, installed here on
# first use), starts from fuzz/seeds/<target> and leaves findings in
# build/fuzz/out/<target>. With an execution count the run ends after that
# many executions or the seconds, whichever comes first.
# Exits non-zero when the run found a crash or a hang.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: tools/fuzz.sh url|settings|combo|bridge|message [seconds] [executions]}"
seconds="${2:-300}"
executions="${3:-}"
build="$repo/build/fuzz"

if ! command -v afl-clang-fast++ >/dev/null || ! command -v clang++-16 >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends afl++ clang-16
fi

# afl-clang-fast defines the persistent-mode macros (__AFL_LOOP and the
# shared-memory test case) that fuzz/fuzz_main.cpp switches on; the wrappers
# in tools/afl say why the compiler underneath is clang 16.
export AFL_CC="$repo/tools/afl/cc" AFL_CXX="$repo/tools/afl/c++" AFL_LLVM_INSTRUMENT=LLVM-NATIVE
# The demo preset: a fuzz build is never shipped, so it needs no publisher's
# update key.
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHX_PRESET=demo -DHX_BUILD_TESTS=OFF -DHX_BUILD_BENCH=OFF -DHX_BUILD_FUZZ=ON >/dev/null
AFL_QUIET=1 ninja -C "$build" -j2 "hx_fuzz_$target"

out="$build/out/$target"
rm -rf "$out"
mkdir -p "$build/out"
limit=(-V "$seconds")
[ -n "$executions" ] && limit+=(-E "$executions")
AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  afl-fuzz "${limit[@]}" -i "$repo/fuzz/seeds/$target" -o "$out" -- "$build/fuzz/hx_fuzz_$target" \
  >"$build/out/$target.log" 2>&1 || { tail -20 "$build/out/$target.log" >&2; exit 1; }

stats="$out/default/fuzzer_stats"
[ -f "$stats" ] && grep -E "^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs)" "$stats"
crashes=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt 2>/dev/null | wc -l)
if [ "$crashes" -gt 0 ]; then
  echo "fuzz: $crashes finding(s) in $out/default/crashes and hangs" >&2
  exit 1
fi
echo "fuzz: no crash or hang"
