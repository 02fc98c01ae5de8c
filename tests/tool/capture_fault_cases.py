"""Faults during a capture, end to end against lunvex-camsim: bursts of lost, duplicated and
reordered datagrams, a camera that answers commands but sends no pixels, the link gone for a
few seconds, and the camera stopped (mid-frame or between frames) and started again, with and
without --reconnect. In every row each frame the camera sent is written, broken or skipped,
every file written holds exactly a frame the camera sent (every pixel compared), and the
capture goes on where --reconnect allows it."""

import os
import re
import time

# tool_cases puts the test world (tests/support) on the path.
from tool_cases import EXIT_CAMERA, SERIAL, _accounted, _finish, _frame_number, _summary, _tool
import netns_world as h  # noqa: E402
from netns_world import World  # noqa: E402

EXIT_FRAMES_LOST = 4
WRITTEN = r"\"status\": \"written\""


def _sent_by(camera):
    """The simulator's count of the frames it sent since it started."""
    before = camera.output.count("frames=")
    camera.send(b"status\n")
    output = camera.wait_for(r"frames=\d+", 10, count=before + 1)
    return int(re.findall(r"frames=(\d+)", output)[-1])


def _check_files(records, out, paths, row):
    """Every file written is a frame the camera sent, named in capture order without a gap."""
    written = [r for r in records if r.get("status") == "written"]
    names = sorted(name for name in os.listdir(out) if name.endswith(".raw"))
    h.check(names == [f"{SERIAL}_{n:05d}.raw" for n in range(1, len(written) + 1)],
            f"{row}: files {names} for {len(written)} frames written")
    for name in names:
        _frame_number(open(os.path.join(out, name), "rb").read(), paths)
    return written


# --- datagram faults and a camera without pixels, the camera staying up ----------------------

# (fault on the camera, capture options, frames broken, reconnects): three frames are asked
# for in normal mode; the faulted frames come first after one intact frame.
DATAGRAM_ROWS = [
    ("loss 0.002 seed=3 skip=1 count=2", (), 2, None),
    ("drop 3000,3001,3002,3003,3004 skip=1 count=1", (), 1, None),
    ("duplicate 100,101,102 skip=1 count=1", (), 1, None),
    ("swap 5,500,9000 skip=1 count=1", (), 1, None),
    ("duplicate 7 skip=1 count=2", ("--mode", "fast"), 2, None),
    ("swap 14914 skip=1 count=2", ("--mode", "fast"), 2, None),
    # Commands answered, no pixel datagram for two frames: with --reconnect the capture
    # starts the exposures anew each time and goes on once frames come again.
    ("cut 0 skip=1 count=2", ("--reconnect", "--reconnect-timeout", "120"), 0, 2),
]


def _set_fault(camera, fault):
    answer = r"(?m)^faults \S"
    before = len(re.findall(answer, camera.output))
    camera.send(b"fault clear\n")
    camera.send(f"fault {fault}\n".encode())
    camera.wait_for(answer, 10, count=before + 2)


def datagram_faults(paths):
    with World(paths, "dgram") as world:
        camera = world.camera()
        for number, (fault, options, broken, reconnects) in enumerate(DATAGRAM_ROWS):
            row = f"{fault} {' '.join(options)}"
            out = world.scratch.path(f"row{number}")
            os.makedirs(out)
            _set_fault(camera, fault)
            before = _sent_by(camera)
            output = _finish(_tool(world, paths, "capture", "10.0.0.2", "-n", "3", "-e", "0.2",
                                   "-f", "raw", "-o", out, "--json", *options), 300,
                             EXIT_FRAMES_LOST)
            records, summaries = _summary(output)
            counts = summaries[0]
            sent = _sent_by(camera) - before
            written = _check_files(records, out, paths, row)
            h.check(counts["written"] == len(written) == 3 and counts["broken"] == broken and
                    _accounted(counts), f"{row}: {counts}")
            if reconnects is None:
                h.check(counts["sent"] == sent and "reconnects" not in counts,
                        f"{row}: the camera sent {sent}, the summary says {counts}")
                continue
            # The frames cut whole never reached the host: they are missed, not sent.
            h.check(counts["reconnects"] == reconnects and counts["sent"] == 3 and
                    sent == 3 + reconnects, f"{row}: camera sent {sent}, {counts}")
            lost = [r for r in records if r.get("event") == "camera_lost"]
            h.check(len(lost) == reconnects and "answers commands" in lost[0]["reason"],
                    f"{row}: {lost}")
            h.check([r["reconnect"] for r in written] == [0, reconnects, reconnects],
                    f"{row}: {written}")

        # Without --reconnect the same camera ends the capture, as it always did.
        out = world.scratch.path("no-reconnect")
        os.makedirs(out)
        _set_fault(camera, "cut 0 skip=1 count=1")
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "3", "-e", "0.2", "-f", "raw",
                        "-o", out, "--json")
        counts = _summary(_finish(process, 120, EXIT_CAMERA))[1][0]
        h.check((counts["sent"], counts["written"]) == (1, 1) and "reconnects" not in counts and
                "though the camera answers commands" in process.errors, f"{counts}")


# --- the camera gone away: stopped, restarted, unplugged -------------------------------------

# (name, capture options, camera faults at the start, what happens to the camera after the
# third frame is written, what is expected). The capture asks for six frames of 0.2 s.
RECONNECT = ("--reconnect",)
AWAY_ROWS = [
    # Stopped in the middle of a frame (paused at its datagram 7000) and started again 6 s
    # later: the half frame is broken, the rest goes on.
    ("restart mid-frame", ("--mode", "fast", *RECONNECT), ("pause 7000 60000 skip=3 count=1",),
     "restart mid-frame", "back"),
    # Stopped between frames, as a power blip does.
    ("restart between frames", ("--mode", "normal", *RECONNECT), (), "restart", "back"),
    # The link gone for 9 s, longer than two frame waits: no reply, no pixel; the camera
    # runs on.
    ("unplugged", ("--mode", "fast", *RECONNECT), (), "unplug 9000", "back"),
    # Gone for 2 s, within a frame's wait: the stream simply goes on, and the gap in the
    # camera's frame times tells the frames missed, with --reconnect or without.
    ("unplugged briefly", ("--mode", "fast"), (), "unplug 2000", "gap"),
    ("another camera", ("--mode", "normal", *RECONNECT), (), "other serial", "refused"),
    ("never back", ("--mode", "normal", *RECONNECT, "--reconnect-timeout", "8"), (), "stop",
     "timeout"),
]
AWAY_S = 6


def _away(world, camera, what):
    if what.startswith("unplug"):
        camera.send(f"fault {what}\n".encode())
        camera.wait_for(rf"unplugged for {what.split()[1]} ms", 10)
        return camera
    if what == "restart mid-frame":
        # The fourth frame follows the third within 0.3 s and stops at its datagram 7000 for a
        # minute: a second on, it is surely half sent. Nothing tells the test that moment.
        time.sleep(1)
    camera.stop()
    if what == "stop":
        return None
    time.sleep(AWAY_S)  # the time the camera is away
    serial = SERIAL + 1 if what == "other serial" else SERIAL
    return world.camera(options=("--serial", str(serial)))


def camera_away(paths):
    for name, options, faults, what, expected in AWAY_ROWS:
        with World(paths, "away") as world:
            camera = world.camera(faults=faults)
            out = world.scratch.path("out")
            os.makedirs(out)
            process = _tool(world, paths, "capture", "10.0.0.2", "-n", "6", "-e", "0.2", "-f",
                            "raw", "-o", out, "--json", *options)
            process.wait_for(WRITTEN, 120, count=3)
            began = time.monotonic()
            camera = _away(world, camera, what)
            code = EXIT_CAMERA if expected in ("refused", "timeout") else EXIT_FRAMES_LOST
            output = _finish(process, 300, code)
            records, summaries = _summary(output)
            counts = summaries[0]
            written = _check_files(records, out, paths, name)
            lost = [r for r in records if r.get("event") == "camera_lost"]
            back = [r for r in records if r.get("event") == "camera_back"]
            if expected == "gap":
                # 2 s at a frame each 0.3 s or so: six frames, less one cut on its way.
                h.check(not lost and counts["written"] == len(written) == 6 and
                        counts["missed"] >= 4 and counts["broken"] <= 1 and _accounted(counts),
                        f"{name}: {lost} {counts}")
                h.check("reconnect" not in written[0], f"{name}: {written[0]}")
                continue
            h.check(lost and lost[0]["after_frame"] >= 3 and _accounted(counts),
                    f"{name}: {lost} {counts}")
            if expected == "back":
                h.check(len(back) == counts["reconnects"] == 1 and back[0]["serial"] == SERIAL,
                        f"{name}: {back} {counts}")
                h.check(counts["written"] == len(written) == 6, f"{name}: {counts}")
                after = lost[0]["after_frame"]
                h.check([r["reconnect"] for r in written] ==
                        [0] * after + [1] * (6 - after), f"{name}: {written}")
                # Away for seconds at five frames a second (or one each 1.2 s or so).
                h.check(counts["missed"] >= 2 and counts["away_seconds"] >= 4,
                        f"{name}: {counts}")
                if faults:
                    h.check(counts["broken"] >= 1, f"{name}: the half frame: {counts}")
                continue
            h.check(not back and counts["reconnects"] == 0 and counts["written"] == len(written)
                    and len(written) >= 3, f"{name}: {back} {counts}")
            if expected == "refused":
                h.check(f"has serial number {SERIAL + 1}, not {SERIAL}" in process.errors and
                        "refused" in counts["error"], f"{name}: {process.errors!r}")
                # The other camera was asked for nothing after its properties.
                status_before = camera.output.count("exposure_state=")
                camera.send(b"status\n")
                state = camera.wait_for(r"exposure_state=\d", 10, count=status_before + 1)
                h.check(re.findall(r"exposure_state=(\d)", state)[-1] == "0",
                        f"{name}: the other camera was started")
            else:
                h.check("did not come back within 8.0 s (--reconnect-timeout)" in process.errors
                        and time.monotonic() - began < 120, f"{name}: {process.errors!r}")
