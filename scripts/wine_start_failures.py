#!/usr/bin/python3
"""Sorts the failed tests of a ctest JUnit report (--output-junit) for the Windows stage.

Under Wine a test process now and then ends at once with a failure before the program runs: no
line of output at all, where every test program prints as it starts (GoogleTest its filter and
banner, the scripts their steps), and within seconds (a test that hangs silently until its
time-out is not one). Such a failure is Wine's, and the stage runs the test once
more; any other failure is the test's own. Prints one line per failed test, "start NAME" for a
start failure and "fail NAME" for any other.
Usage: wine_start_failures.py junit.xml
"""
import sys
import xml.etree.ElementTree as ElementTree

# A start failure ends in well under a second; a test that ran for longer ran.
START_FAILURE_SECONDS = 10.0


def failed_tests(report):
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        if case.get("status") != "fail":
            continue
        silent = not (case.findtext("system-out") or "").strip()
        at_once = float(case.get("time") or 0) < START_FAILURE_SECONDS
        yield ("start" if silent and at_once else "fail"), case.get("name")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: wine_start_failures.py junit.xml")
    for kind, name in failed_tests(sys.argv[1]):
        print(kind, name)


if __name__ == "__main__":
    main()
