#!/usr/bin/env bash
# The packaging scripts refuse a release build folder that trusts the
# development update key, under its own text or another comment line, and
# let the publisher's key through to packaging. The folders are stand-ins:
# the cache and the generated header that the scripts read, nothing built.
# Usage: tests/build_config/package_key_refusals.sh
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

development="$(base64 -w0 "$repo/tests/fixtures/update-dev.pub")"
publisher="$(base64 -w0 "$repo/tests/fixtures/update/other-key.pub")"
disguised="$(printf 'untrusted comment: our release key\n%s\n' "$(sed -n 2p "$repo/tests/fixtures/update-dev.pub")" | base64 -w0)"
refusal="trusts the development update key"

# A release folder whose header carries `key` (the cache another, when given).
folder() {
  local dir="$work/$1" key="$2" cache_key="${3:-$2}" system="$4"
  mkdir -p "$dir/src/core/generated/core"
  {
    echo "HX_PRESET:STRING=release"
    echo "HX_VERSION:STRING=0.3.8"
    echo "HX_UPDATE_PUBKEY:STRING=$cache_key"
    [[ "$system" == windows ]] && echo "CMAKE_SYSTEM_NAME:INTERNAL=Windows"
  } >"$dir/CMakeCache.txt"
  printf 'inline constexpr const char* kUpdatePubkey = "%s";\n' "$key" \
    >"$dir/src/core/generated/core/build_values.h"
  echo "$dir"
}

failures=0
# expect <what> <refused|passes> <script> <folder>
expect() {
  local what="$1" want="$2" script="$3" dir="$4" out code=0
  out="$("$repo/tools/$script" "$dir" "$work/out" 2>&1)" || code=$?
  if [[ "$want" == refused ]]; then
    if [[ $code -ne 0 && "$out" == *"$refusal"* ]]; then echo "ok: $script: $what"; return; fi
  elif [[ "$out" != *"$refusal"* && "$out" != *"no usable update key"* ]]; then
    # Past the key check, the stand-in fails at the build itself.
    echo "ok: $script: $what"
    return
  fi
  echo "FAILED: $script: $what (status $code): $out" >&2
  failures=$((failures + 1))
}

for script in package-deb.sh package-nsis.sh; do
  system=linux
  [[ "$script" == package-nsis.sh ]] && system=windows
  expect "the development key" refused "$script" "$(folder "$script-dev" "$development" "" "$system")"
  expect "the development key under another comment line" refused "$script" \
    "$(folder "$script-disguised" "$disguised" "" "$system")"
  # The header is what is compiled in, whatever the cache says.
  expect "the development key in the header, the publisher's in the cache" refused "$script" \
    "$(folder "$script-header" "$development" "$publisher" "$system")"
  expect "the publisher's key" passes "$script" "$(folder "$script-publisher" "$publisher" "" "$system")"
done
# A folder without the generated header: the cache's key decides.
dir="$(folder cache-only "$development" "" linux)"
rm -r "$dir/src"
expect "the development key in the cache of a folder without its header" refused package-deb.sh "$dir"
# A key that is not one is no key at all.
out="$("$repo/tools/package-deb.sh" "$(folder broken "bm90IGEga2V5" "" linux)" 2>&1)" && code=0 || code=$?
if [[ $code -ne 0 && "$out" == *"no usable update key"* ]]; then
  echo "ok: package-deb.sh: a key that does not decode"
else
  echo "FAILED: package-deb.sh: a key that does not decode (status $code): $out" >&2
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures case(s) failed" >&2
  exit 1
fi
