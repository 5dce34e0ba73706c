#!/usr/bin/env bash
# Start-up of the shell against the bare WebKitGTK program on a private
# desktop. Usage: bench/startup/run.sh <build dir> [--runs N]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=/dev/null
source "$here/../../tools/webkit-sandbox-check.sh"
exec python3 "$here/run.py" "$@"
