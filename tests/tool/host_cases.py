"""Cases of the host address rule against lunvex-camsim on the host namespace's own loopback,
where every address of 127.0.0.0/8 is this machine's, the routes pick 127.0.0.1 for each,
and the simulator expects its host elsewhere: the tool must connect from the address the
camera sends its frames to, or say which that is."""

import json
import os
import re

from tool_cases import SERIAL, _accounted, _finish, _summary, _tool, EXIT_CAMERA

import netns_world as h  # noqa: E402  (on the path through tool_cases)
from netns_world import World  # noqa: E402


def _simulator(world, camera_ip, host_ip, *options):
    process = h.Process(world.net.host_ns, [world.paths.camsim, "--camera-ip", camera_ip,
                                            "--host-ip", host_ip, "--console", *options],
                        line_buffered=False)
    world._processes.append(process)
    process.wait_for(r"ready camera=", 30)
    return process


def loopback_host(paths):
    """info, capture and doctor take the simulator's expected host from the camera and work
    as on a real link; a camera that sends where this machine does not listen is named with
    the address to add; discover tells why a loopback camera is not found."""
    with World(paths, "toolhost") as world:
        _simulator(world, "127.0.98.2", "127.0.98.1")
        info = json.loads(_finish(_tool(world, paths, "info", "127.0.98.2", "--json"), 60))
        h.check(info["host_ip"] == "127.0.98.1" and
                info["properties"]["stored_host_ip"] == "127.0.98.1", f"info: {info}")

        out = world.scratch.path("loopback")
        os.makedirs(out)
        output = _finish(_tool(world, paths, "capture", "127.0.98.2", "-n", "2", "-e", "0.05",
                               "-f", "raw", "-o", out, "--json", "--queue", "2"), 120)
        _, summaries = _summary(output)
        h.check(summaries[0]["written"] == 2 and _accounted(summaries[0]), f"{summaries}")

        report = json.loads(_finish(_tool(world, paths, "doctor", "127.0.98.2", "--json",
                                          "--stream-seconds", "1"), 90))
        checks = {c["check"]: c for c in report["checks"]}
        h.check(not report["blocking"] and report["host_ip"] == "127.0.98.1" and
                all(c["verdict"] != "fail" for c in checks.values()), f"doctor: {report}")
        h.check(checks["adapter"]["detail"].startswith("lo (127.0.98.1)") and
                checks["link speed"]["verdict"] == "pass" and
                checks["host address"]["verdict"] == "pass" and
                re.match(r"[1-9][\d.]* frames/s", checks["stream"]["detail"]),
                f"doctor on loopback: {checks}")
        h.check(not any("ethtool" in c["fix"] and " lo" in c["fix"] for c in checks.values()),
                f"a fix for loopback's link: {checks}")

        # Frames sent to an address in the veth's subnet that nothing here holds.
        _simulator(world, "127.0.97.2", "10.0.0.77", "--serial", str(SERIAL + 7))
        told = (r"camera 127.0.97.2 sends its frames to 10.0.0.77, which no adapter of this "
                r"machine holds: ip addr add 10.0.0.77/24 dev lvh0")
        refused = _tool(world, paths, "capture", "127.0.97.2", "-n", "1", "-o", out)
        _finish(refused, 60, EXIT_CAMERA)
        h.check(re.search(told, refused.errors), f"capture: {refused.errors!r}")
        noted = _tool(world, paths, "info", "127.0.97.2")
        text = _finish(noted, 60)
        h.check(f"serial        {SERIAL + 7}" in text and
                re.search("note: " + told, noted.errors), f"info: {text!r} {noted.errors!r}")

        found = _tool(world, paths, "discover")
        text = _finish(found, 60)
        h.check(text.startswith("no camera found\n") and
                "a camera on loopback (lunvex-camsim on 127.x.y.z) is never found" in text,
                f"discover: {text!r}")


def loopback_cameras(paths):
    """Two simulated cameras on loopback, each expecting a host address of its own, captured
    at once: first without the host addresses, which the cameras then give (both connects
    start from the routes' 127.0.0.1, one after the other), then named CAMERA@HOST."""
    with World(paths, "toolhost2") as world:
        _simulator(world, "127.0.1.1", "127.0.2.1", "--cameras", "2")
        for run, names in (("unnamed", ("127.0.1.1", "127.0.1.2")),
                           ("named", ("127.0.1.1@127.0.2.1", "127.0.1.2@127.0.2.2"))):
            out = world.scratch.path(run)
            os.makedirs(out)
            output = _finish(_tool(world, paths, "capture", *names, "--mode", "fast", "-n", "3",
                                   "-e", "0.001", "-f", "raw", "-o", out, "--json", "--queue",
                                   "2"), 180, (0, 4))
            _, summaries = _summary(output)
            h.check(sorted((s["camera"], s["written"]) for s in summaries) ==
                    [("127.0.1.1", 3), ("127.0.1.2", 3)] and
                    all(_accounted(s) for s in summaries), f"{run}: {summaries}")
