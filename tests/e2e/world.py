"""The checks of the end-to-end cases: how an example program must end, and what it printed
compared with what it must print. Their world (namespaces, cameras, the program under test) is
the one every test uses, tests/support/netns_world.py."""

import re
import subprocess

import netns_world as h
from netns_world import World  # noqa: F401  (the cases' world, taken from here with the checks)

FRAME_PIXELS = 61094880


def finish(process, timeout):
    """The standard last step: the program must wait at its prompt, take Enter and end with
    status 1. Returns everything it printed."""
    process.wait_for(r"Press Enter to exit\.\.\.\n", timeout)
    h.check(process.proc.poll() is None, "the program ended without waiting for Enter")
    process.send(b"\n")
    code = process.wait_exit(30)
    h.check(h.returned(code, 1), f"exit code {code} after a complete run, want 1")
    return process.output


def failed(process, timeout):
    """A failure path: the program must end by itself without waiting for Enter. Returns its
    exit code and output."""
    try:
        code = process.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise h.CheckFailed(f"still running after {timeout} s:\n{process.output}")
    process.wait_exit(10)
    return code, process.output


def literal(text):
    return re.compile(re.escape(text))


def expect_transcript(output, expected):
    """Compares the printed lines one by one with `expected`: texts (exact lines) and compiled
    patterns (whole-line matches). Returns the match objects of the patterns, in order."""
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    matches = []
    for number, want in enumerate(expected):
        got = lines[number] if number < len(lines) else None
        pattern = want if isinstance(want, re.Pattern) else literal(want)
        match = pattern.fullmatch(got) if got is not None else None
        h.check(match is not None, f"line {number + 1}: want {pattern.pattern!r}, got {got!r}"
                f"\n--- output ---\n{output}")
        if isinstance(want, re.Pattern):
            matches.append(match)
    h.check(len(lines) == len(expected),
            f"{len(lines) - len(expected)} lines more than expected:\n{output}")
    return matches


def single_camera_prologue(banner, camera_ip, host_ip):
    """The lines every single-camera program starts with. `banner` without its line feeds."""
    return [*banner, "Getting cameras on the network...",
            f"Found device - Camera IP: {camera_ip}, Host IP: {host_ip}",
            "Attempting to create a lunvex camera object...", "Camera object created",
            f"Attempting to connect to camera at {camera_ip}...",
            f"Connected to camera at {camera_ip}"]


def standard_ending(announced=False):
    return [*(["Attempting to disconnect from camera..."] if announced else []),
            "Disconnected from camera", "Camera object destroyed",
            "Example completed successfully.", "Press Enter to exit..."]
