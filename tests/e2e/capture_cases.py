"""End-to-end cases of the capture programs: one camera in normal, fast and timed mode, and two
cameras at once."""

import os
import re

import netns_world as h
from tiff_check import check_frame_file
from world import (FRAME_PIXELS, World, expect_transcript, finish, single_camera_prologue,
                   standard_ending)

SIZE_LINE = f"Frame data retrieved, size: {FRAME_PIXELS} bytes"
# A frame that a test lets through the fast-mode loop may be missed when the machine is busy;
# more than this share missing means frames are being lost, not the odd one.
MOST_DROPPED = 5
CLOCK_SLACK_US = 50_000


def _prologue(world, banner):
    return single_camera_prologue(["", banner], world.net.camera_ip[0], world.net.host_ip[0])


def normal_mode(paths):
    """Five passes, each saved as its own file; a save that fails (the name is taken by a
    folder) is reported and the run goes on. The saved files hold exactly the frames sent."""
    with World(paths, "normal") as world:
        world.camera()
        world.scratch.block_file("image_2.tiff")
        output = finish(world.program("example_normal_mode_capture"), 240)
        passes = []
        for n in range(1, 6):
            saved = "Failed to save TIFF image: -1" if n == 2 else "TIFF image saved successfully"
            passes += ["Exposure started", "Frame is ready!", SIZE_LINE, saved]
        expect_transcript(output, [*_prologue(world, "Capture images example..."),
                                   "Exposure set to 0.100000 seconds in normal mode", *passes,
                                   *standard_ending()])
        checker = world.frame_checker()
        numbers = [check_frame_file(world.scratch.path(f"image_{n}.tiff"), checker)
                   for n in (1, 3, 4, 5)]
        h.check(numbers == sorted(set(numbers)), f"frames out of order: {numbers}")
        h.check(os.listdir(world.scratch.path("image_2.tiff")) == [], "wrote into the folder")


def normal_mode_camera_goes_dark(paths):
    """The camera answers every command but stops sending frames after the first: each later
    pass reports its failed wait, and the program still completes."""
    with World(paths, "dark") as world:
        world.camera(faults=("cut 0 skip=1",))
        world.scratch.block_file("image_1.tiff")
        output = finish(world.program("example_normal_mode_capture"), 240)
        passes = ["Exposure started", "Frame is ready!", SIZE_LINE, "Failed to save TIFF image: -1"]
        passes += ["Exposure started", "TFailed to check if frame is ready: -138"] * 4
        expect_transcript(output, [*_prologue(world, "Capture images example..."),
                                   "Exposure set to 0.100000 seconds in normal mode", *passes,
                                   *standard_ending()])
        h.check(os.listdir(world.scratch.work) == ["image_1.tiff"], "a file was written")


def fast_mode(paths):
    """One start, a stream of 100 frames: the first is really saved (and must be the frame the
    camera sent), every later name is taken so that saving fails fast; each retrieved frame is
    counted whatever the save gave."""
    with World(paths, "fast") as world:
        world.camera()
        for n in range(2, 101):
            world.scratch.block_file(f"image_{n}.tiff")
        output = finish(world.program("example_fast_mode_capture"), 300)
        progress = re.findall(r"Frames ok: (\d+)  \|  Frames dropped: (\d+)\n\r", output)
        h.check(len(progress) == output.count("Frames ok:"), "a progress line without \\n\\r")
        counts = [(int(ok), int(dropped)) for ok, dropped in progress]
        h.check([ok for ok, _ in counts] == list(range(1, len(counts) + 1)), f"{counts}")
        dropped = [d for _, d in counts]
        h.check(dropped == sorted(dropped) and len(counts) + dropped[-1] <= 100, f"{counts}")
        h.check(len(counts) >= 100 - MOST_DROPPED, f"only {len(counts)} of 100 frames came")
        body = []
        for ok, missed in counts:
            first_pass = ok + missed == 1
            body += ["TIFF image saved successfully" if first_pass
                     else "Failed to save TIFF image: -1",
                     f"Frames ok: {ok}  |  Frames dropped: {missed}"]
        expect_transcript(output.replace("\n\r", "\n"),
                          [*_prologue(world, "Fast mode capture example"), "Exposure started",
                           *body, *standard_ending()])
        if counts[0] == (1, 0):
            check_frame_file(world.scratch.path("image_1.tiff"), world.frame_checker())


def timed_capture(paths):
    """Ten exposures, each asked for 10 s ahead of the host's clock: the camera's timestamp of
    every frame lies at the requested start."""
    with World(paths, "timed") as world:
        world.camera()
        output = finish(world.program("example_timed_capture"), 360)
        one_pass = [re.compile(r"Timestamp to camera: {19}(\d+)"), "Exposure started",
                    re.compile(r"Image captured\. Timestamp from camera: (\d+)"), ""]
        matches = expect_transcript(output, [
            *_prologue(world, "Image capture at time example"),
            "Exposure set to 0.100000 seconds in normal mode", *one_pass * 10,
            *standard_ending()])
        starts = [int(m.group(1)) for m in matches[0::2]]
        stamps = [int(m.group(1)) for m in matches[1::2]]
        # The camera's clock follows the host's only as closely as the clock synchronisation
        # carries it across the link: a frame may carry a stamp a little before the start.
        for start, stamp in zip(starts, stamps):
            h.check(-CLOCK_SLACK_US <= stamp - start < 1_000_000,
                    f"frame at {stamp}, asked for {start}")
        for earlier, later in zip(starts, starts[1:]):
            h.check(later - earlier >= 10_000_000, f"starts {earlier} and {later}: < 10 s apart")
