"""A frame that does not complete is a broken frame, never the end of a capture: with the
simulator's stream faults (the last datagram lost, the frame cut, a pause longer than the
frame's wait) in each mode, the capture counts every frame the camera sent, writes the frames
after the broken one, and ends with the status for lost frames."""

import json
import os
import re
import time

# tool_cases puts the test world on the path.
from tool_cases import SERIAL, _accounted, _finish, _frame_number, _summary, _tool
import netns_world as h  # noqa: E402
from netns_world import World  # noqa: E402

EXIT_FRAMES_LOST = 4
LAST_LOST = "drop 14915 skip=1 count=1"
CUT = "cut 7000 skip=1 count=1"
# Longer than the frame's wait (exposure + 3 s) and the check that the datagrams stopped, and
# short enough to end within the next frame's wait: the paused frame completes late.
PAUSE = "pause 7000 5000 skip=1 count=1"

# (fault, mode options): the second frame is faulted, three are asked for, so the camera sends
# four; the frames written are the first and the two after the broken one.
ROWS = [
    (LAST_LOST, ("--mode", "normal")),
    (CUT, ("--mode", "normal")),
    (PAUSE, ("--mode", "normal")),
    (LAST_LOST, ("--mode", "fast")),
    (CUT, ("--mode", "fast")),
    (PAUSE, ("--mode", "fast")),
    (LAST_LOST, ("--mode", "trigger")),
    (PAUSE, ("--mode", "trigger")),
]


def _frames_sent(camera):
    """The simulator's count of the frames it sent since it started."""
    before = camera.output.count("frames=")
    camera.send(b"status\n")
    output = camera.wait_for(r"frames=\d+", 10, count=before + 1)
    return int(re.findall(r"frames=(\d+)", output)[-1])


def _set_fault(camera, fault):
    """Replaces the simulator's faults by `fault`, its frame window counted from now."""
    answer = r"(?m)^faults \S"  # the console's answer to each change
    before = len(re.findall(answer, camera.output))
    camera.send(b"fault clear\n")
    camera.send(f"fault {fault}\n".encode())
    output = camera.wait_for(answer, 10, count=before + 2)
    h.check(re.findall(r"(?m)^faults (.*)", output)[-1].split()[:2] == fault.split()[:2],
            f"the simulator took {fault!r} as {output[-300:]!r}")


def _capture(world, paths, camera, out, options, terminal=False):
    """Runs a capture of three frames, firing the trigger until it ends in trigger mode."""
    process = _tool(world, paths, "capture", "10.0.0.2", "-n", "3", "-e", "0.2", "-f", "raw",
                    "-o", out, "--queue", "2", *options, *(() if terminal else ("--json",)),
                    terminal=terminal)
    if "trigger" in options:
        deadline = time.monotonic() + 120
        while process.proc.poll() is None:
            h.check(time.monotonic() < deadline, f"trigger capture never ended: "
                    f"{process.output[-2000:]!r} {process.errors[-2000:]!r}")
            camera.send(b"trigger\n")
            time.sleep(0.5)
    return _finish(process, 180, EXIT_FRAMES_LOST)


def _written_frames(out, paths):
    """The simulator's numbers of the frames written, in the capture's order."""
    return [_frame_number(open(os.path.join(out, f"{SERIAL}_{n:05d}.raw"), "rb").read(), paths)
            for n in (1, 2, 3)]


def broken_frames(paths):
    with World(paths, "broken") as world:
        camera = world.camera()
        for number, (fault, options) in enumerate(ROWS):
            row = f"{fault} {' '.join(options)}"
            out = world.scratch.path(f"row{number}")
            os.makedirs(out)
            _set_fault(camera, fault)
            sent_before = _frames_sent(camera)
            records, summaries = _summary(_capture(world, paths, camera, out, options))
            counts = summaries[0]
            sent = _frames_sent(camera) - sent_before
            h.check((counts["sent"], counts["written"], counts["broken"]) == (4, 3, 1) and
                    sent == 4 and _accounted(counts), f"{row}: camera sent {sent}, {counts}")
            h.check(sum(r.get("status") == "broken" for r in records) == 1,
                    f"{row}: broken records {records}")
            numbers = _written_frames(out, paths)
            h.check([b - a for a, b in zip(numbers, numbers[1:])] == [2, 1],
                    f"{row}: frames written {numbers}, the second of four is the broken one")

        # On a terminal: the progress line never calls a frame on its way to the disk
        # skipped, and the summary counts the broken frame.
        out = world.scratch.path("terminal")
        os.makedirs(out)
        _set_fault(camera, LAST_LOST)
        output = _capture(world, paths, camera, out, ("--mode", "normal"), terminal=True)
        progress = re.findall(r"\r(\d+) of 3 frames, [^\r\n]*?, (\d+) broken, (\d+) skipped",
                              output)
        h.check(progress and all(skipped == "0" for _, _, skipped in progress),
                f"progress lines: {progress}")
        h.check(progress[-1][:2] == ("3", "1"), f"last progress line: {progress[-1]}")
        h.check("4 frames sent, 3 written, 1 broken, 0 skipped" in output, f"summary: {output!r}")

        # A timed start of one frame brings that frame only: broken, it ends the capture.
        out = world.scratch.path("timed")
        os.makedirs(out)
        _set_fault(camera, "cut 7000 count=1")
        at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 15))
        sent_before = _frames_sent(camera)
        output = _finish(_tool(world, paths, "capture", "10.0.0.2", "--mode", "timed", "--at",
                               at, "-n", "1", "-f", "raw", "-o", out, "--json"), 120,
                         EXIT_FRAMES_LOST)
        counts = _summary(output)[1][0]
        h.check((counts["sent"], counts["written"], counts["broken"]) == (1, 0, 1) and
                _frames_sent(camera) - sent_before == 1, f"timed start: {counts}")
        h.check(os.listdir(out) == [], f"timed start wrote {os.listdir(out)}")
