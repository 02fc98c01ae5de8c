#!/usr/bin/env python3
"""Runs one case of the INDI driver: run_indi_case.py CASE --driver PATH --test-camera PATH
--blob-client PATH [--budget SECONDS]. Needs root (network namespaces); exits 77 (skipped)
without it. Exit 0 when the case passed, 1 when a check failed."""

import argparse
import sys

import indi_cases
from indi_world import h

CASES = {name: function for name, function in vars(indi_cases).items()
         if callable(function) and getattr(function, "__module__", "") == "indi_cases"
         and not name.startswith("_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--driver", "--test-camera", "--blob-client"):
        parser.add_argument(option, required=True)
    parser.add_argument("--budget", type=int, default=600)
    paths = parser.parse_args()
    return h.run_case(paths.case, CASES[paths.case], paths, paths.budget)


if __name__ == "__main__":
    sys.exit(main())
