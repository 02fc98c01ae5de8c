"""Reads a saved TIFF file's structure without any imaging library and hands its pixel bytes,
strip after strip, to the frame checker, which compares them with the simulator's pattern."""

import struct
import subprocess

from netns_world import CheckFailed, check

WIDTH, HEIGHT = 9576, 6380
FRAME_BYTES = WIDTH * HEIGHT * 2

# Tag: the one value a 16-bit single-channel uncompressed greyscale frame must carry.
REQUIRED = {
    256: WIDTH,   # ImageWidth
    257: HEIGHT,  # ImageLength
    258: 16,      # BitsPerSample
    259: 1,       # Compression: none
    262: 1,       # PhotometricInterpretation: minimum is black
    274: 1,       # Orientation: row 0 at the top
    277: 1,       # SamplesPerPixel
    284: 1,       # PlanarConfiguration: contiguous
    339: 1,       # SampleFormat: unsigned integer
}
STRIP_OFFSETS, STRIP_BYTE_COUNTS = 273, 279
_TYPE_FORMATS = {3: "H", 4: "I"}


def read_directory(path):
    """The first image directory of the file, tag -> list of values (SHORT and LONG tags)."""
    with open(path, "rb") as f:
        head = f.read(8)
        check(len(head) == 8 and head[:2] in (b"II", b"MM"), f"{path}: not a TIFF file")
        order = "<" if head[:2] == b"II" else ">"
        magic, offset = struct.unpack(order + "HI", head[2:])
        check(magic == 42, f"{path}: not a classic TIFF file (magic {magic})")
        f.seek(offset)
        (count,) = struct.unpack(order + "H", f.read(2))
        entries = [struct.unpack(order + "HHI4s", f.read(12)) for _ in range(count)]
        (next_directory,) = struct.unpack(order + "I", f.read(4))
        check(next_directory == 0, f"{path}: holds more than one image")
        tags = {}
        for tag, kind, n, field in entries:
            if kind not in _TYPE_FORMATS:
                continue
            fmt = order + _TYPE_FORMATS[kind] * n
            size = struct.calcsize(fmt)
            if size <= 4:
                raw = field[:size]
            else:
                f.seek(struct.unpack(order + "I", field)[0])
                raw = f.read(size)
            tags[tag] = list(struct.unpack(fmt, raw))
        return tags


def pixel_strips(path):
    """Checks that `path` is one 9576 x 6380 16-bit single-channel uncompressed image and
    yields its pixel bytes, strip after strip."""
    tags = read_directory(path)
    for tag, value in REQUIRED.items():
        check(tags.get(tag) == [value], f"{path}: tag {tag} is {tags.get(tag)}, want {value}")
    offsets, counts = tags.get(STRIP_OFFSETS), tags.get(STRIP_BYTE_COUNTS)
    check(offsets and counts and len(offsets) == len(counts), f"{path}: strips unreadable")
    check(sum(counts) == FRAME_BYTES, f"{path}: {sum(counts)} bytes of pixels")
    with open(path, "rb") as f:
        for offset, count in zip(offsets, counts):
            f.seek(offset)
            strip = f.read(count)
            check(len(strip) == count, f"{path}: strip at {offset} cut short")
            yield strip


def check_frame_file(path, checker_command):
    """Checks that `path` is one 9576 x 6380 16-bit single-channel uncompressed image whose
    pixels equal a frame of the simulator; returns that frame's number. `checker_command` is
    the frame checker's command and environment (World.frame_checker)."""
    argv, env = checker_command
    checker = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for strip in pixel_strips(path):
            checker.stdin.write(strip)
        checker.stdin.close()
        verdict = checker.stdout.read().decode().strip()
        code = checker.wait(60)
    except BaseException:
        checker.kill()
        checker.wait()
        raise
    if code != 0:
        raise CheckFailed(f"{path}: {verdict}")
    return int(verdict.split()[1])
