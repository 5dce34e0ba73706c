#!/usr/bin/env bash
# The end-to-end tests on a Wayland desktop (tests/e2e/wayland, on the
# session of tests/wayland/session.sh): run.sh with HX_E2E_SUITE=wayland,
# so the build, the ports and the options are the same.
# Usage: tests/e2e/run-wayland.sh [run_all.py arguments, e.g. -k shortcuts]
set -euo pipefail
HX_E2E_SUITE=wayland exec "$(dirname "${BASH_SOURCE[0]}")/run.sh" "$@"
