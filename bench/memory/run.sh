#!/usr/bin/env bash
# Memory of the shell against the bare WebKitGTK program on a private
# desktop. Usage: bench/memory/run.sh <build dir> [--runs 3] [--minutes 3] [--idle 20]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=/dev/null
source "$here/../../tools/webkit-sandbox-check.sh"
exec python3 "$here/run.py" "$@"
