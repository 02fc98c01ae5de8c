"""End-to-end cases of the firmware-update program, and of the failures at the very start of a
program: nothing found by discovery, no camera at the fixed addresses."""

import os
import re
import subprocess

import netns_world as h
from world import World, expect_transcript, failed, finish, standard_ending

IMAGE = "Firmware_path.bit"
IMAGE_BYTES = 3001  # eleven chunks of the upload, the last one of a single byte
STATUS = (r"\r\[FW-UPDATE\] enabled=(\d) done=(\d) error=(\d), pkts=(\d+), "
          r"erase=[ \d]{3}% write=[ \d]{3}% verify=[ \d]{3}%   ")
BEFORE = ["", "Firmware update example...", "Connected to camera at 10.0.0.2",
          "Camera Firmware Version before upgrade -> 2.7.4",
          "Camera FPGA Version before upgrade -> 3.2.1"]


def firmware_update(paths):
    """Uploads the image from the working folder; the camera erases, writes, verifies, reboots
    and is read again."""
    with World(paths, "fw") as world:
        world.camera()
        with open(world.scratch.path(IMAGE), "wb") as f:
            f.write(os.urandom(IMAGE_BYTES))
        output = finish(world.program("example_firmware_update"), 420)
        progress = expect_transcript(output, [
            *BEFORE, re.compile(rf"((?:{STATUS})+)Firmware upgraded"),
            re.compile(r"Camera Firmware Version after upgrade -> \d+\.\d+\.\d+"),
            re.compile(r"Camera FPGA Version after upgrade -> \d+\.\d+\.\d+"),
            *standard_ending()])[0]
        polls = re.findall(STATUS, progress.group(1))
        h.check(polls[-1] == ("1", "1", "0", "11"), f"last status {polls[-1]}")
        h.check(all(p[2] == "0" for p in polls), f"an error was reported: {polls}")


# (what goes wrong, fault of the camera, whether the image exists, status)
FIRMWARE_FAILURES = [
    ("no image in the working folder", (), False, -2),
    ("the camera reports an error", ("firmware-error",), True, -5),
]


def firmware_update_fails(paths):
    """A failed upgrade is reported and the program waits for Enter before it ends with the
    upgrade's status."""
    for what, faults, has_image, status in FIRMWARE_FAILURES:
        with World(paths, "fwfail") as world:
            world.camera(faults=faults)
            if has_image:
                with open(world.scratch.path(IMAGE), "wb") as f:
                    f.write(os.urandom(IMAGE_BYTES))
            program = world.program("example_firmware_update")
            program.wait_for(rf"Failed to upgrade firmware: {status}\n", 180)
            try:
                program.proc.wait(2)
                raise h.CheckFailed(f"{what}: ended without waiting for Enter")
            except subprocess.TimeoutExpired:
                pass
            program.send(b"\n")
            code = program.wait_exit(30)
            h.check(h.returned(code, status), f"{what}: exit code {code}, want {status}")
            expect_transcript(program.output, [
                *BEFORE, re.compile(rf"(?:{STATUS})*Failed to upgrade firmware: {status}")])


def discovery_finds_nothing(paths):
    """No camera has been heard of on the host's side: discovery fails and the program ends
    with its status at once."""
    with World(paths, "nocam") as world:
        code, output = failed(world.program("example_normal_mode_capture"), 60)
        expect_transcript(output, ["", "Capture images example...",
                                   "Getting cameras on the network...",
                                   "Failed to get cameras: -5"])
        h.check(h.returned(code, -5), f"exit code {code}")


def fixed_address_without_camera(paths):
    """Nothing answers at 10.0.0.2: the connect's failure is printed and is the exit status."""
    with World(paths, "fixnocam") as world:
        code, output = failed(world.program("example_network_configuration"), 60)
        (match,) = expect_transcript(output, ["", "Camera network config example",
                                              re.compile(r"Failed to connect to camera: (-\d+)")])
        h.check(h.returned(code, int(match.group(1))), f"exit code {code}, printed {match.group(1)}")
