#!/usr/bin/env python3
"""Runs one end-to-end case: run_case.py CASE --examples DIR --camsim PATH
[--frame-check PATH] [--budget SECONDS] [--wine WINE64] [--rate-gbps R]. Needs root (network namespaces); exits 77 (skipped)
without it. Exit 0 when the case passed, 1 when a check failed."""

import argparse
import os
import sys

# The test world and the frame file checks every test folder shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import capture_cases  # noqa: E402
import firmware_cases  # noqa: E402
import maintenance_cases  # noqa: E402
import netns_world as h  # noqa: E402
import two_camera_cases  # noqa: E402

CASES = {
    name: function
    for module in (capture_cases, two_camera_cases, maintenance_cases, firmware_cases)
    for name, function in vars(module).items()
    if callable(function) and getattr(function, "__module__", "") == module.__name__
    and not name.startswith("_")
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--examples", "--camsim"):
        parser.add_argument(option, required=True)
    # The reader of saved frames; only the cases that check a saved frame need it.
    parser.add_argument("--frame-check")
    parser.add_argument("--budget", type=int, default=600)
    # The examples (and a camsim ending in .exe) are Windows programs, run under this wine64.
    parser.add_argument("--wine")
    # The cameras' link rate, where the receiver cannot take the simulator's own (Wine's).
    parser.add_argument("--rate-gbps")
    paths = parser.parse_args()
    return h.run_case(paths.case, CASES[paths.case], paths, paths.budget)


if __name__ == "__main__":
    sys.exit(main())
