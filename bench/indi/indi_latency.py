#!/usr/bin/env python3
"""How long a whole frame takes from the exposure's end to an INDI client: on indiserver's unix
socket with direct BLOB access, and over TCP as base64, against the floor of the same run:
base64-encoding the frame's FITS bytes and sending them over a plain loopback connection to a
reader that takes them all in. Each driver given (--driver, and --before for the build to
compare with) runs in a world of its own (tests/indi's: the test camera, indiserver and the
driver in a network namespace that holds only loopback); in each, the clients and the floor
take turns, so that the machine's load falls on all of them alike.

The client's time runs from its request to the whole BLOB in its hands; the exposure is taken
off, so the figure is an upper bound of exposure end to frame (it holds the request's way to
the camera too). Needs root. Usage:
  indi_latency.py --driver PATH --test-camera PATH --blob-client PATH [--before PATH]
                  [--rounds N] [--exposure S]"""

import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "indi"))
from indi_world import DEVICE, PORT, IndiWorld, h  # noqa: E402

FRAME_FITS_BYTES = 2880 * 2 + (9576 * 6380 * 2 + 2879) // 2880 * 2880

# The floor, run in the world's namespace: encode, send over loopback TCP, read it all.
FLOOR = r"""
import base64, os, socket, sys, threading, time
size = int(sys.argv[1])
frame = os.urandom(size)
listener = socket.create_server(("127.0.0.1", 0))
got = [0]
def read():
    peer, _ = listener.accept()
    view = bytearray(1 << 22)
    while True:
        n = peer.recv_into(view)
        if n == 0: break
        got[0] += n
reader = threading.Thread(target=read)
reader.start()
sender = socket.create_connection(listener.getsockname())
begun = time.monotonic()
sender.sendall(base64.b64encode(frame))
sender.close()
reader.join(120)
print(f"floor: {got[0]} bytes, {time.monotonic() - begun:.3f} s")
"""


# A plain client over TCP: asks for one exposure and reads the bytes until the BLOB's end,
# without parsing them; what the server's part costs, apart from INDI's client library.
PLAIN = r"""
import socket, sys, time
port, exposure, device = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port), timeout=300)
s.sendall(b'<getProperties version="1.7"/>'
          + f'<enableBLOB device="{device}">Also</enableBLOB>'.encode())
seen = b""
while b"CCD_EXPOSURE" not in seen:
    seen = seen[-4096:] + s.recv(1 << 16)
asked = time.monotonic()
s.sendall(f'<newNumberVector device="{device}" name="CCD_EXPOSURE"><oneNumber '
          f'name="CCD_EXPOSURE_VALUE">{exposure}</oneNumber></newNumberVector>'.encode())
view, tail, total, inside = bytearray(1 << 22), b"", 0, False
deadline = asked + 300
while time.monotonic() < deadline:
    n = s.recv_into(view)
    if n == 0: break
    chunk = tail + bytes(view[:n])
    if not inside and b"<setBLOBVector" in chunk: inside = True
    if inside:
        total += n
        if b"</setBLOBVector>" in chunk: break
    tail = chunk[-32:]
print(f"plain: {total} bytes, {time.monotonic() - asked:.3f} s after the request")
"""


def plain_seconds(world, exposure):
    result = subprocess.run(["ip", "netns", "exec", world.namespace, "/usr/bin/python3", "-c",
                             PLAIN, str(PORT), str(exposure), DEVICE], capture_output=True,
                            text=True, timeout=400)
    match = re.search(r"^plain: (\d+) bytes, ([\d.]+) s", result.stdout, re.M)
    h.check(match is not None and int(match.group(1)) > FRAME_FITS_BYTES,
            f"the plain client failed: {result.stdout}{result.stderr}")
    return float(match.group(2)) - exposure


def client_seconds(world, exposure, local):
    unix = ["--unix", world.socket] if local else []
    result = subprocess.run(["ip", "netns", "exec", world.namespace, world.paths.blob_client,
                             str(PORT), str(exposure), "300", *unix],
                            capture_output=True, text=True, timeout=400, env=world.client_env())
    match = re.search(r"^blob: (\d+) bytes.* ([\d.]+) s after the request", result.stdout, re.M)
    h.check(result.returncode == 0 and match is not None,
            f"the client failed:\n{result.stdout}{result.stderr[-2000:]}")
    return float(match.group(2)) - exposure


def floor_seconds(world):
    result = subprocess.run(["ip", "netns", "exec", world.namespace, "/usr/bin/python3", "-c",
                             FLOOR, str(FRAME_FITS_BYTES)], capture_output=True, text=True,
                            timeout=300)
    match = re.search(r"^floor: (\d+) bytes, ([\d.]+) s", result.stdout, re.M)
    h.check(match is not None, f"the floor failed: {result.stdout}{result.stderr}")
    return float(match.group(2))


def measure(paths, driver, tag, rounds, exposure):
    paths.driver = driver
    figures = {"unix socket, direct": [], "TCP, base64": [], "TCP, plain reader": [],
               "floor: base64 + loopback": []}
    with IndiWorld(paths, tag) as world:
        world.start_server()
        world.connect()
        client_seconds(world, exposure, False)  # the first frame pays for the ring's pages
        for number in range(rounds):
            figures["unix socket, direct"].append(client_seconds(world, exposure, True))
            figures["TCP, base64"].append(client_seconds(world, exposure, False))
            figures["TCP, plain reader"].append(plain_seconds(world, exposure))
            figures["floor: base64 + loopback"].append(floor_seconds(world))
            print(f"  {tag} round {number + 1}: " + ", ".join(
                f"{name} {values[-1]:.3f} s" for name, values in figures.items()), flush=True)
    return figures


def span(values):
    return f"{min(values):.3f} to {max(values):.3f} s"


def main():
    parser = argparse.ArgumentParser()
    for option in ("--driver", "--test-camera", "--blob-client"):
        parser.add_argument(option, required=True)
    parser.add_argument("--before", help="a driver to compare with, measured in the same run")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--exposure", type=float, default=1.0)
    paths = parser.parse_args()
    # indiserver runs in a folder of its own and finds the driver by its folder's path.
    for name in ("driver", "before", "test_camera", "blob_client"):
        if getattr(paths, name):
            setattr(paths, name, os.path.abspath(getattr(paths, name)))
    if os.geteuid() != 0:
        print("skipped: needs root for its network namespace")
        return 0
    drivers = [("before", paths.before)] if paths.before else []
    drivers.append(("after" if paths.before else "driver", paths.driver))
    results = [(tag, measure(paths, driver, tag, paths.rounds, paths.exposure))
               for tag, driver in drivers]
    print(f"\n{paths.exposure:g} s exposures, {paths.rounds} rounds each; exposure end to the "
          "whole frame at the client (an upper bound)")
    for tag, figures in results:
        tcp, floor = figures["TCP, base64"], figures["floor: base64 + loopback"]
        print(f"{tag}:")
        for name, values in figures.items():
            print(f"  {name:26} {span(values)}")
        print(f"  TCP against the floor      {min(tcp) / max(floor):.2f} to "
              f"{max(tcp) / min(floor):.2f}x (target 1.5x); unix socket target 0.5 s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
