#!/usr/bin/env bash
# Signs an update package with minisign and writes the manifest that offers
# it, in the layout the update server serves (README: "Updates on Linux"):
#
#   <folder>/packages/<package file>                  the package, copied in
#   <folder>/packages/<package file>.minisig          its signature
#   <folder>/updates/<target>/x86_64/manifest.json    version, notes, date, url, signature
#
# Usage: tools/sign-update.sh --key <minisign secret key> --package <file> --version <version>
#                             --base-url https://<update host> --folder <site folder>
#                             [--target linux|windows] [--notes <text>] [--date <RFC 3339>]
#
# The key is the publisher's release key; there is no default, so a release
# is never signed with the development key by accident (tests pass theirs,
# tests/fixtures/update-dev.key, by name). minisign asks for the key's
# password on the terminal when it has one.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
key=""
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --key) key="${2:?--key needs a file}"; shift 2 ;;
    --package|--version|--base-url|--folder|--target|--notes|--date)
      args+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "sign-update.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n "$key" ]] || { echo "sign-update.sh: --key <minisign secret key> is required" >&2; exit 2; }
[[ -f "$key" ]] || { echo "sign-update.sh: no key file at $key" >&2; exit 2; }
command -v minisign >/dev/null || { echo "sign-update.sh: minisign is missing (apt-get install minisign)" >&2; exit 2; }
exec python3 "$repo/tools/update_server.py" publish --key "$key" "${args[@]}"
