"""End-to-end cases of the two-camera programs: two cameras, each in a namespace of its own,
captured at once by one worker thread each."""

import re

import netns_world as h
from world import FRAME_PIXELS, World, expect_transcript, finish

UNNAMED_SAVE_FAILED = "Test get frames in normal mode - Failed to save TIFF image: -1"
# Frames a fast-mode worker may miss on a busy machine before the run counts as broken.
MOST_MISSED = 50


def _split(output, ending_first_line):
    """The prologue's lines, each worker's own lines (by name) and the lines printed by no
    worker between the two, and the ending's lines."""
    lines = output.split("\n")
    h.check(ending_first_line in lines, f"no {ending_first_line!r}:\n{output[-3000:]}")
    end = lines.index(ending_first_line)
    start = next(i for i, line in enumerate(lines) if line.startswith("Exposure set to")) + 2
    middle = lines[start:end]
    named = {name: [line for line in middle if line.startswith(f"[{name}] ")]
             for name in ("Camera1", "Camera2")}
    others = [line for line in middle if not line.startswith("[Camera")]
    return "\n".join(lines[:start]), named, others, "\n".join(lines[end:])


def _check_prologue(world, text, banner, exposure_lines):
    found = re.compile(r"Found device - Camera IP: (\S+), Host IP: (\S+)")
    matches = expect_transcript(text, [
        "", banner, "Waiting for 2 cameras to be detected...", "Found 2 device(s)", found, found,
        "Camera objects created", re.compile(r"Connected to camera 1 at (\S+)"),
        re.compile(r"Connected to camera 2 at (\S+)"), *exposure_lines])
    listed = sorted(m.groups() for m in matches[:2])
    h.check(listed == sorted(zip(world.net.camera_ip, world.net.host_ip)), f"listed {listed}")
    first, second = matches[2].group(1), matches[3].group(1)
    h.check(first == matches[0].group(1) and second == matches[1].group(1), "not entries 0, 1")
    return {first: "Camera1", second: "Camera2"}


# Frames of a healthy camera that may arrive broken in a run of 100 before the test fails.
MAX_BROKEN_FRAMES = 3


def two_camera_capture(paths):
    """Normal mode, 100 frames a camera. The second camera stops sending frames near the end:
    its worker reports each failed wait and goes on, the other worker is not held up, and the
    program completes."""
    with World(paths, "two", cameras=2) as world:
        world.camera(0)
        world.camera(1, faults=("cut 0 skip=97",))
        for name in ("Camera1", "Camera2"):
            world.scratch.block_file(f"image_1_{name}.tiff")
        output = finish(world.program("example_two_camera_capture"), 420)
        prologue, named, others, ending = _split(output, "Both camera threads finished")
        names = _check_prologue(world, prologue, "Capture images with 2 cameras example", [
            f"Exposure set to {0.1:f} for camera {n} seconds in normal mode" for n in (1, 2)])
        dark = names[world.net.camera_ip[1]]
        retrieved = 0
        for name, lines in named.items():
            expected = []
            broken = 0
            for i in range(100):
                expected.append(f"[{name}] Starting exposure {i}")
                if name == dark and i >= 97:
                    expected.append(f"[{name}] Failed waiting for frame ready: -138")
                    continue
                # A datagram lost on the way (a loaded machine can drop one before it reaches
                # the socket) breaks its frame: the worker reports it and goes on. Rare, bounded.
                lost = f"[{name}] Failed waiting for frame ready: -105"
                if broken < MAX_BROKEN_FRAMES and len(lines) > len(expected) and \
                        lines[len(expected)] == lost:
                    broken += 1
                    expected.append(lost)
                    continue
                retrieved += 1
                expected += [f"[{name}] Frame ready",
                             f"[{name}] Got frame data, size: {FRAME_PIXELS} bytes"]
            expect_transcript("\n".join(lines), expected)
            if broken:
                print(f"{name}: {broken} frame(s) broken on the way")
        h.check(others == [UNNAMED_SAVE_FAILED] * retrieved, f"unnamed lines: {set(others)}")
        expect_transcript(ending, ["Both camera threads finished", "Disconnected from camera1",
                                   "Disconnected from camera2", "Camera objects destroyed",
                                   "Example completed successfully.", "Press Enter to exit..."])


def _check_fast_worker(name, lines):
    h.check(lines[:1] == [f"[{name}] Starting fast exposure"], f"{name} began {lines[:2]}")
    ready, missed, position = 0, 0, 1
    retrieved = [f"[{name}] Frame is ready!",
                 f"[{name}] Frame data retrieved, size: {FRAME_PIXELS} bytes",
                 f"[{name}] Failed to save TIFF image: -1"]
    wait_failed = re.compile(rf"\[{name}\] Failed to check if frame is ready: -\d+")
    while position < len(lines):
        if wait_failed.fullmatch(lines[position]):
            missed, position = missed + 1, position + 1
            continue
        h.check(lines[position:position + 3] == retrieved,
                f"{name} line {position}: {lines[position:position + 3]}")
        ready, position = ready + 1, position + 3
    h.check(ready + missed == 1000, f"{name}: {ready} frames and {missed} misses")
    h.check(missed <= MOST_MISSED, f"{name} missed {missed} of 1000 frames")
    return missed


def two_camera_fast_capture(paths):
    """Fast mode, 1000 frames a camera, both already at speed 2 so no worker changes the
    exposure; each worker starts once, takes its frames and stops."""
    with World(paths, "twofast", cameras=2) as world:
        world.camera(0)
        world.camera(1)
        for name in ("Camera1", "Camera2"):
            world.scratch.block_file(f"image_1_{name}.tiff")
        output = finish(world.program("example_two_camera_fast_capture"), 900)
        prologue, named, others, ending = _split(output, "Both camera threads finished")
        _check_prologue(world, prologue, "Capture images with 2 cameras in fast mode example", [
            f"Exposure set to 0.1 for camera {n} seconds in fast mode" for n in (1, 2)])
        missed = {name: _check_fast_worker(name, lines) for name, lines in named.items()}
        print(f"frames missed: {missed}")
        h.check(others == [], f"lines of no worker: {others[:5]}")
        expect_transcript(ending, ["Both camera threads finished", "Disconnected from camera1",
                                   "Disconnected from camera2",
                                   "Example completed successfully.", "Press Enter to exit..."])


def two_camera_waits_for_second(paths):
    """With one camera only, the program keeps looking for a second one and starts no worker
    (each pass hands over a list of one that must not be lost or reused)."""
    with World(paths, "waits") as world:
        world.camera()
        program = world.program("example_two_camera_capture")
        program.wait_for(r"Found 1 device\(s\)\n", 90, count=3)
        h.check(program.proc.poll() is None, "the program gave up waiting")
        program.stop()
        lines = program.output.split("\n")
        h.check(lines[:4] == ["", "Capture images with 2 cameras example",
                              "Waiting for 2 cameras to be detected...", "Found 1 device(s)"],
                f"{lines[:4]}")
        pass_lines = {"Waiting for 2 cameras to be detected...", "Found 1 device(s)", ""}
        h.check(set(lines[2:]) <= pass_lines, f"unexpected: {set(lines[2:]) - pass_lines}")
