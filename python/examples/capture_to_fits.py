#!/usr/bin/python3
"""Captures frames from a camera (or lunvex-camsim), prints each frame's statistics and saves
them as FITS files.

    /usr/bin/python3 capture_to_fits.py 10.0.0.2 --frames 5 --exposure 0.1 --out frames/
    /usr/bin/python3 capture_to_fits.py 127.0.0.2 --host-ip 127.0.0.1 --mode fast --frames 20
"""

import argparse
import sys
from pathlib import Path

import numpy as np

import lunvex


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("camera_ip")
    parser.add_argument("--host-ip", help="this host's address towards the camera (default: "
                        "from the routes)")
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--exposure", type=float, default=0.1, help="seconds")
    parser.add_argument("--mode", choices=("normal", "fast"), default="normal")
    parser.add_argument("--cool", type=int, help="cool the sensor to this many degrees C")
    parser.add_argument("--out", type=Path, default=Path("."))
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    with lunvex.Camera(args.camera_ip, args.host_ip) as cam:
        print(f"camera {cam.serial_number}: firmware {cam.versions.firmware}, "
              f"sensor {cam.cooling.temperature_c:.1f} C, alarms: {cam.alarms or 'none'}")
        if args.cool is not None:
            cam.cooling.enable(args.cool)
        cam.set_exposure(exposure_s=args.exposure, mode=args.mode)
        fast = args.mode == "fast"
        if fast:
            cam.start_exposure()
        try:
            for frame in cam.frames(args.frames, expose=not fast, read_temperature=True):
                pixels = frame.data
                low, high = np.percentile(pixels[::8, ::8], (1, 99))
                # Named by FRAMENUM, which counts from 1 as the lunvex tool's files do.
                path = frame.save(args.out / f"frame_{frame.number + 1:04d}.fits",
                                  overwrite=True)
                print(f"{frame.datetime.isoformat()}  mean {pixels.mean():8.1f}  "
                      f"std {pixels.std():7.1f}  1-99% {low:.0f}-{high:.0f}  "
                      f"max {pixels.max()}  -> {path}")
        finally:
            if fast:
                cam.stop_exposure()
        print(f"frames: {cam.counters}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
