#!/usr/bin/env python3
"""Runs one case of the lunvex tool: run_tool_case.py CASE --lunvex PATH --camsim PATH
--frame-check PATH [--budget SECONDS]. The cases with a camera need root (network
namespaces) and exit 77 (skipped) without it. Exit 0 when the case passed, 1 otherwise."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback

import tool_cases

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as h  # noqa: E402

CASES = {"bad_input": tool_cases.bad_input, "single_camera": tool_cases.single_camera,
         "interrupted": tool_cases.interrupted, "two_cameras": tool_cases.two_cameras,
         "start_modes": tool_cases.start_modes}
WITHOUT_CAMERA = {"bad_input"}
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
    for option in ("--lunvex", "--camsim", "--frame-check"):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=600)
    paths = parser.parse_args()
    paths.faulty_camera = paths.camsim  # the cases use no fault plan
    if paths.case not in WITHOUT_CAMERA:
        if not _can_make_namespaces():
            print("skipped: needs root and iproute2 to build network namespaces")
            return SKIPPED
        h._terminate_on_sigterm()
        h.sweep_stale_leftovers()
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
