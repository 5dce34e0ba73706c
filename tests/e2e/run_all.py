#!/usr/bin/env python3
"""Runs the end-to-end tests and prints one closing line with the counts.

Usage: run_all.py [-k PATTERN ...] [test names as unittest takes them]
"""

import os
import sys

sys.dont_write_bytecode = True
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def main() -> int:
    args = sys.argv[1:]
    patterns = []
    names = []
    it = iter(args)
    for a in it:
        if a == "-k":
            patterns.append(next(it))
        else:
            names.append(a)
    loader = unittest.TestLoader()
    if patterns:
        loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in patterns]
    if names:
        suite = loader.loadTestsFromNames(names)
    else:
        # HX_E2E_SUITE=wayland runs the suite of the Wayland desktop
        # (tests/e2e/wayland) instead of the X11 one.
        folder = HERE / os.environ["HX_E2E_SUITE"] if os.environ.get("HX_E2E_SUITE") else HERE
        sys.path.insert(0, str(folder))
        suite = loader.discover(str(folder), pattern="test_*.py", top_level_dir=str(folder))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    # A table-driven test counts once however many of its cases failed.
    def test_id(t):
        return getattr(t, "test_case", t).id()
    failed = len({test_id(t) for t, _ in result.failures + result.errors}
                 | {test_id(t) for t in result.unexpectedSuccesses})
    skipped = len({test_id(t) for t, _ in result.skipped} - {test_id(t) for t, _ in result.failures + result.errors})
    passed = result.testsRun - failed - skipped
    print(f"e2e: {passed} passed, {failed} failed, {skipped} skipped", flush=True)
    return 0 if failed == 0 and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
