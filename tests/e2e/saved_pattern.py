#!/usr/bin/env python3
"""Runs the examples' TIFF writer as a Windows program under Wine (save_pattern_frame.exe)
and reads the file it saved without any imaging library: one 16-bit greyscale frame whose
pixels are exactly the pattern it was given. Usage: saved_pattern.py --wine WINE64
--program SAVE_PATTERN_FRAME.EXE; runs in the Wine prefix that WINEPREFIX names. Exit 0 when
the file reads back whole."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from array import array

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from netns_world import CheckFailed, check  # noqa: E402
from tiff_check import HEIGHT, WIDTH, pixel_strips  # noqa: E402


def expected_rows():
    """The pattern of save_pattern_frame.c, row after row, as little-endian bytes."""
    base = array("H", ((x * 6841) & 0xFFFF for x in range(WIDTH)))
    if sys.byteorder != "little":
        base.byteswap()
    turned = base.tobytes() * 2
    for y in range(HEIGHT):
        yield turned[2 * y:2 * (y + WIDTH)]


def check_saved(path):
    pixels = bytearray()
    for strip in pixel_strips(path):
        pixels += strip
    with open(path, "rb") as f:
        check(f.read(2) == b"II", f"{path}: not little-endian")
    row_bytes = 2 * WIDTH
    for y, row in enumerate(expected_rows()):
        got = pixels[y * row_bytes:(y + 1) * row_bytes]
        if got != row:
            first = next(i for i in range(row_bytes) if got[i:i + 1] != row[i:i + 1])
            raise CheckFailed(f"{path}: row {y} differs from byte {first} on")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    paths = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="lunvex-saved-pattern-")
    try:
        # A file rather than a pipe: Wine's helper processes may hold a pipe open past the end.
        with open(os.path.join(folder, "output.txt"), "w+") as output:
            code = subprocess.run([paths.wine, paths.program, "pattern.tiff"], cwd=folder,
                                  stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT, timeout=240).returncode
            output.seek(0)
            said = output.read().replace("\r\n", "\n")
        check(code == 0 and "save_tiff_image: 0\n" in said, f"exit {code}: {said}")
        check_saved(os.path.join(folder, "pattern.tiff"))
    except CheckFailed as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("the saved frame reads back whole")
    return 0


if __name__ == "__main__":
    sys.exit(main())
