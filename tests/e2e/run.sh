#!/usr/bin/env bash
# Builds the shell with the demo preset into build/e2e and runs the
# end-to-end tests against it in a private X session.
# Usage: tests/e2e/run.sh [run_all.py arguments, e.g. -k hotkey]
# Environment: HX_SKIP_DEPS=1 skips the package check; HX_E2E_PORT picks the
# service port compiled into the build (the tests also use the next two).
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$repo/build/e2e"
port="${HX_E2E_PORT:-9443}"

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
ninja -C "$build" -j2 halvex

# shellcheck source=tools/webkit-sandbox-check.sh
. "$repo/tools/webkit-sandbox-check.sh"
export HX_E2E_BUILD="$build" HX_E2E_PORT="$port"
exec python3 "$repo/tests/e2e/run_all.py" "$@"
