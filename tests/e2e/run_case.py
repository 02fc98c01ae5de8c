#!/usr/bin/env python3
"""Runs one end-to-end case: run_case.py CASE --examples DIR --camsim PATH
--frame-check PATH [--budget SECONDS]. Needs root (network namespaces); exits 77 (skipped)
without it. Exit 0 when the case passed, 1 when a check failed."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

import capture_cases
import firmware_cases
import harness as h
import maintenance_cases
import two_camera_cases

CASES = {
    name: function
    for module in (capture_cases, two_camera_cases, maintenance_cases, firmware_cases)
    for name, function in vars(module).items()
    if callable(function) and getattr(function, "__module__", "") == module.__name__
    and not name.startswith("_")
}
SKIPPED = 77


def _can_make_namespaces():
    if os.geteuid() != 0 or shutil.which("ip") is None:
        return False
    return subprocess.run(["ip", "netns", "list"], capture_output=True).returncode == 0


def _on_budget_spent(_signum, _frame):
    raise h.CheckFailed("the case ran out of its time budget")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--examples", "--camsim", "--frame-check"):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=600)
    paths = parser.parse_args()
    if not _can_make_namespaces():
        print("skipped: needs root and iproute2 to build network namespaces")
        return SKIPPED
    h._terminate_on_sigterm()
    h.sweep_stale_leftovers()
    # Ends the case (through its clean-up) before the test runner's own time-out would kill
    # it outright.
    signal.signal(signal.SIGALRM, _on_budget_spent)
    signal.alarm(paths.budget)
    began = time.monotonic()
    try:
        CASES[paths.case](paths)
    except h.CheckFailed as failure:
        print(f"FAILED {paths.case}: {failure}")
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        signal.alarm(0)
    print(f"passed {paths.case} in {time.monotonic() - began:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
