#!/usr/bin/python3
"""Captures one frame with the lunvex tool and renders it as a PNG picture: the whole frame
shrunk eight times, beside a part of it at full scale.

Usage: render_frame_picture.py CAMERA OUTPUT.png [--exposure SECONDS] [--lunvex PROGRAM]
  CAMERA is any camera the tool can name (lunvex-camsim on loopback is 127.0.0.2); the README's
  picture, docs/images/frame.png, is made so from the simulator with its default scene.

Needs Debian's numpy and PIL (python3-numpy, python3-pil).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

WIDTH, HEIGHT = 9576, 6380
SHRINK = 10  # the whole frame, 957 x 638 pixels
DETAIL = 638  # the full-scale part beside it, square, from the frame's centre
CAPTURE_LIMIT = 120  # seconds: a connect (5 s) and one exposure


def capture(lunvex, camera, exposure, folder):
    """The frame's pixels, as the tool's raw file holds them (16-bit little-endian rows)."""
    command = [lunvex, "capture", camera, "--frames", "1", "--exposure", str(exposure),
               "--format", "raw", "--out", folder, "--name", "frame"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=CAPTURE_LIMIT)
    if done.returncode != 0:
        raise SystemExit(f"render_frame_picture.py: {' '.join(command)} ended with status "
                         f"{done.returncode}:\n{done.stderr}")
    pixels = numpy.fromfile(os.path.join(folder, "frame.raw"), dtype="<u2")
    if pixels.size != WIDTH * HEIGHT:
        raise SystemExit(f"render_frame_picture.py: the raw file holds {pixels.size} pixels, "
                         f"not {WIDTH} x {HEIGHT}")
    return pixels.reshape(HEIGHT, WIDTH)


def stretch(pixels, noise):
    """Counts to 8-bit grey: the sky dark, its noise just visible, and an arcsinh stretch above
    it, so that faint stars show beside bright ones."""
    sky = numpy.median(pixels)
    scaled = numpy.clip((pixels.astype(numpy.float64) - sky + 2 * noise) / (400 * noise), 0, 1)
    return (numpy.arcsinh(scaled * 200) / numpy.arcsinh(200) * 255).astype(numpy.uint8)


def picture(pixels):
    rows, columns = HEIGHT // SHRINK * SHRINK, WIDTH // SHRINK * SHRINK
    shrunk = pixels[:rows, :columns].reshape(rows // SHRINK, SHRINK, columns // SHRINK,
                                             SHRINK).mean(axis=(1, 3))
    top, left = (HEIGHT - DETAIL) // 2, (WIDTH - DETAIL) // 2
    detail = pixels[top:top + DETAIL, left:left + DETAIL]
    # The sky's noise at full scale sets both stretches, so that both halves look alike.
    noise = 1.4826 * numpy.median(numpy.abs(detail - numpy.median(detail)))
    gap = numpy.full((shrunk.shape[0], 8), 255, dtype=numpy.uint8)
    return numpy.hstack([stretch(shrunk, noise), gap, stretch(detail[:shrunk.shape[0]], noise)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("camera")
    parser.add_argument("output")
    parser.add_argument("--exposure", type=float, default=1.0)
    parser.add_argument("--lunvex", default=shutil.which("lunvex") or "lunvex")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="lunvex-picture-") as folder:
        pixels = capture(args.lunvex, args.camera, args.exposure, folder)
    Image.fromarray(picture(pixels), mode="L").save(args.output, optimize=True)
    print(f"{args.output}: the frame of {args.camera}, {args.exposure} s, shrunk {SHRINK} times "
          f"beside its centre at full scale")
    return 0


if __name__ == "__main__":
    sys.exit(main())
