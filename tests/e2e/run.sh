#!/usr/bin/env bash
# Builds the shell with the demo preset into build/e2e and runs the
# end-to-end tests against it in a private X session.
# Usage: tests/e2e/run.sh [run_all.py arguments, e.g. -k hotkey]
# Environment: HX_SKIP_DEPS=1 skips the package check; HX_E2E_PORT picks the
# service port compiled into the build (the tests also use the next two);
# HX_E2E_BUILD picks the build folder (default build/e2e), so two runs can
# go on side by side.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${HX_E2E_BUILD:-$repo/build/e2e}"
# The service port is compiled into the build, and the tests also use the
# next two; without a chosen port the first free run of three from 9443 on
# is taken, so a leftover server cannot fail the whole suite.
free_run() {
  python3 - "$1" <<'PY'
import socket, sys
base = int(sys.argv[1])
for port in range(base, base + 3):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            sys.exit(1)
PY
}
if [[ -n "${HX_E2E_PORT:-}" ]]; then
  port="$HX_E2E_PORT"
else
  port=9443
  until free_run "$port"; do
    port=$((port + 3))
    if ((port > 9600)); then echo "e2e: no free ports from 9443 to 9600" >&2; exit 1; fi
  done
fi

if [[ "${HX_SKIP_DEPS:-0}" != 1 ]]; then
  "$repo/tools/install-deps.sh"
fi
"$repo/tools/gen-cert.sh" "$build"

cmake -S "$repo" -B "$build" -G Ninja \
  -DHX_PRESET=demo \
  -DHX_SERVICE_HOST="localhost:$port" \
  -DHX_SECOND_SERVICE_HOST="127.0.0.1:$port" \
  -DHX_TRUSTED_CERT="$build/cert.pem" \
  -DHX_BUILD_TESTS=OFF -DHX_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j2 halvex hx_solid_window hx_screencast_producer

# shellcheck source=tools/webkit-sandbox-check.sh
. "$repo/tools/webkit-sandbox-check.sh"
export HX_E2E_BUILD="$build" HX_E2E_PORT="$port"
exec python3 "$repo/tests/e2e/run_all.py" "$@"
