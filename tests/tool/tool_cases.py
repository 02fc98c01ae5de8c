"""Cases of the lunvex tool: bad input (no camera needed), and every subcommand end to end
against lunvex-camsim in network namespaces, with the files read back by independent readers
(astropy for FITS, the shared TIFF reader, the simulator's frame checker for every pixel)."""

import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import netns_world as h  # noqa: E402
from netns_world import World  # noqa: E402
from tiff_check import check_frame_file  # noqa: E402

WIDTH, HEIGHT = 9576, 6380
FRAME_BYTES = WIDTH * HEIGHT * 2
FITS_BYTES = 122192640  # header blocks and the data padded to 2880-byte records
SERIAL = 610042
EXIT_USAGE, EXIT_CAMERA, EXIT_OUTPUT, EXIT_INTERRUPTED = 2, 1, 3, 130
# A fast capture on a busy machine may lose the odd frame, which the status then reports.
DONE_OR_FRAMES_LOST = (0, 4)


def _run(argv, timeout=60):
    # No terminal on standard input, so that nothing can confirm a change.
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def runtime_folder(world):
    """The test's own runtime folder, private as the tool wants it: where captures publish
    their figures for monitor."""
    folder = os.path.join(world.scratch.root, "runtime")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def _tool(world, paths, *args, terminal=False, prefix=()):
    """lunvex in the host namespace with the test's own data home and runtime folder, run
    through `prefix` (a command such as taskset) when one is given."""
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME", "XDG_RUNTIME_DIR")}
    env["XDG_DATA_HOME"] = world.scratch.data_home
    env["XDG_RUNTIME_DIR"] = runtime_folder(world)
    process = h.Process(world.net.host_ns, [*prefix, paths.lunvex, *args], cwd=world.scratch.work,
                        env=env, line_buffered=terminal)
    world._processes.append(process)
    return process


def _finish(process, timeout, expected=0):
    """The output of `process` once it ended with `expected` (a status, or a tuple of them)."""
    code = process.wait_exit(timeout)
    h.check(code in (expected if isinstance(expected, tuple) else (expected,)), f"lunvex {' '.join(process.argv[1:])} exited with {code}, not "
            f"{expected}:\n{process.output[-3000:]}\n{process.errors[-3000:]}")
    return process.output


def _frame_number(pixels_le, paths):
    """The simulator's frame number of little-endian pixel bytes, every pixel compared."""
    result = subprocess.run([paths.frame_check], input=pixels_le, capture_output=True,
                            timeout=120)
    h.check(result.returncode == 0, f"pixels differ from the simulator's frame: "
            f"{result.stdout.decode(errors='replace')}")
    return int(result.stdout.split()[1])


def _summary(output):
    records = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
    summaries = [r["counts"] for r in records if r.get("event") == "summary"]
    h.check(summaries, f"no summary record:\n{output[-2000:]}")
    return records, summaries


def _accounted(summary):
    """Every frame the camera sent is written, broken or skipped, and the skipped ones are
    the disk's or the copy's."""
    return (summary["sent"] == summary["written"] + summary["broken"] + summary["skipped"] and
            summary["skipped"] == summary["skipped_disk"] + summary["skipped_copy"])


def _no_partial_files(folder):
    leftovers = [name for name in os.listdir(folder) if name.endswith(".part")]
    h.check(not leftovers, f"partial files left: {leftovers}")


# --- bad input: nothing is sent, the message names the fault --------------------------------

BAD_INPUT = [
    (["capture", "10.0.0.300", "-n", "1"], r"neither an IPv4 address nor a serial"),
    (["capture", "camera-one", "-n", "1"], r"neither an IPv4 address nor a serial"),
    (["capture", "10.0.0.2", "--bogus"], r"--bogus"),
    (["capture", "10.0.0.2", "-n", "0"], r"--frames must be at least 1"),
    (["capture", "10.0.0.2", "-n", "-3"], r"--frames must be at least 1"),
    (["capture", "10.0.0.2", "-n", "1", "--exposure", "-1"],
     r"--exposure -1 s is below 0 s, the shortest exposure \(a bias frame\)"),
    (["capture", "10.0.0.2", "-n", "1", "--exposure", "0.0004"],
     r"--exposure 0.0004 s lies between the camera's exposures of 0 s \(a bias frame\) and "
     r"0.001 s; give one of them"),
    (["capture", "10.0.0.2", "-n", "1", "--exposure", "86400.0005"],
     r"--exposure 86400.0005 s is above 86400 s, the longest exposure"),
    (["capture", "10.0.0.2", "-n", "1", "--gain", "37"], r"--gain must be 0 to 36"),
    (["capture", "10.0.0.2", "-n", "2", "--reconnect-timeout", "60"],
     r"--reconnect-timeout applies with --reconnect only"),
    (["capture", "10.0.0.2", "-n", "2", "--reconnect", "--reconnect-timeout", "0.5"],
     r"--reconnect-timeout must be 1 to 86400 s"),
    (["capture", "10.0.0.2", "-n", "2", "--reconnect", "--reconnect-timeout", "nan"],
     r"--reconnect-timeout must be 1 to 86400 s"),
    (["capture", "10.0.0.2", "-n", "1", "--reconnect", "--mode", "timed", "--at",
      "2099-01-01T00:00:00Z"], r"--reconnect needs frames that follow one another"),
    (["capture", "10.0.0.2", "-n", "1", "--offset", "4096"], r"--offset must be 0 to 4095"),
    (["capture", "10.0.0.2", "-n", "1", "--mode", "slow"],
     r'--mode: "slow" is not normal, fast, timed or trigger'),
    (["capture", "10.0.0.2", "-n", "1", "--format", "png"], r'--format: "png" is not fits, tiff or raw'),
    (["capture", "10.0.0.2", "-n", "1", "--compress", "zip"],
     r'--compress "zip" is not known: none, or rice'),
    (["capture", "10.0.0.2", "-n", "1", "--compress", "1"], r'--compress "1" is not known'),
    (["capture", "10.0.0.2", "-n", "1", "--compress", "rice", "-f", "tiff"],
     r"--compress rice applies to --format fits only"),
    (["capture", "10.0.0.2", "-n", "1", "--copy", "sometimes"],
     r'--copy: "sometimes" is not auto, always or never'),
    (["capture", "10.0.0.2", "-n", "1", "--mode", "timed"], r"needs --at"),
    (["capture", "10.0.0.2", "-n", "1", "--mode", "timed", "--at", "2020-01-01T00:00:00Z"],
     r"--at 2020-01-01T00:00:00Z is \d+\.\d s in the past \(it is now \S+Z\); it must lie at "
     r"least 11 s ahead: connecting takes 5 s"),
    (["capture", "10.0.0.2", "-n", "1", "--mode", "timed", "--at", "tomorrow"],
     r"not a UTC time"),
    (["capture", "10.0.0.2", "-n", "1", "--host-ip", "10.0.0"], r"not an IPv4 address"),
    # A missing folder is made (with every missing level); one that cannot be is refused with
    # the level at fault and the cause.
    (["capture", "10.0.0.2", "-n", "1", "--out", "/dev/null/frames"],
     r"output folder /dev/null/frames cannot be made: /dev/null is not a folder"),
    (["capture", "10.0.0.2", "-n", "1", "--out", "/proc/lunvex/frames"],
     r"output folder /proc/lunvex/frames cannot be made: /proc/lunvex: No such file"),
    (["capture", "10.0.0.2@10.0.0", "-n", "1"], r"\"10.0.0.2@10.0.0\" is not CAMERA@HOST"),
    (["capture", "@10.0.0.3", "-n", "1"], r"is not CAMERA@HOST"),
    (["capture", "10.0.0.2", "10.0.1.2", "-n", "1", "--host-ip", "10.0.0.3"],
     r"several cameras need one each; .* CAMERA@HOST"),
    (["capture", "10.0.0.2@10.0.0.3", "610042@10.0.0.3", "-n", "1"],
     r"cameras 10.0.0.2@10.0.0.3 and 610042@10.0.0.3 would both be received on 10.0.0.3"),
    (["info", "10.0.0.2@10.0.0.3", "--host-ip", "10.0.0.4"],
     r"camera 10.0.0.2@10.0.0.3 names host 10.0.0.3, --host-ip 10.0.0.4; give one of them"),
    (["capture", "10.0.0.2", "-n", "1", "--out", "/proc"], r"cannot be written"),
    (["capture", "10.0.0.2", "-n", "1", "--name", "../escape_{n}"], r"outside the output"),
    (["capture", "10.0.0.2", "-n", "1", "--name", "sub/frame_{n}"], r"outside the output"),
    (["capture", "10.0.0.2", "-n", "1", "--name", "{nope}"], r"unknown field \{nope\}"),
    (["capture", "10.0.0.2", "10.0.1.2", "-n", "1", "--name", "frame_{n}"],
     r"needs \{serial\} or \{camera\}"),
    (["capture", "10.0.0.2", "-n", "2", "--name", "{serial}"], r"needs \{n\} or \{time\}"),
    (["info", "not-a-camera"], r"neither an IPv4 address nor a serial"),
    (["cool", "10.0.0.2"], r"give --target CELSIUS, or --off"),
    (["cool", "10.0.0.2", "-t", "21"], r"--target must be -20 to 20 degrees Celsius, not 21"),
    (["cool", "10.0.0.2", "-t", "-21"], r"--target must be -20 to 20"),
    (["cool", "10.0.0.2", "-t", "5", "--ramp", "0"], r"--ramp must be above 0"),
    (["cool", "10.0.0.2", "-t", "5", "--ramp", "601"], r"--ramp must be above 0"),
    (["cool", "10.0.0.2", "-t", "5", "--interval", "0"], r"--interval must be above 0"),
    (["cool", "10.0.0.2", "-t", "5", "--power", "9"], r"--power must be 1 to 8"),
    (["cool", "10.0.0.2", "--off", "--wait"], r"exclude each other"),
    (["monitor", "10.0.0.2", "--interval", "0"], r"--interval must be 0.1 to 3600"),
    (["monitor", "10.0.0.2", "--duration", "-1"], r"--duration must be above 0"),
    (["monitor", "10.0.0.2", "--csv", "/nonexistent/night.csv"],
     r"CSV file /nonexistent/night.csv cannot be written: No such file"),
    (["doctor", "10.0.0.2", "--stream-seconds", "0"], r"--stream-seconds must be 0.5 to 60"),
    (["doctor", "10.0.0.x"], r"neither an IPv4 address nor a serial"),
    (["doctor", "--host-ip", "10.0.0"], r"not an IPv4 address"),
    (["cool", "10.0.0.300", "-t", "5"], r"neither an IPv4 address nor a serial"),
    (["monitor", "camera-one"], r"neither an IPv4 address nor a serial"),
    (["reboot", "10.0.0.256", "--yes"], r"neither an IPv4 address nor a serial"),
    (["set-ip", "10.0.0.2", "10.0.0.256", "--yes"], r"\"10.0.0.256\" is not an IPv4 address"),
    (["set-host-ip", "10.0.0.2", "host", "--yes"], r"\"host\" is not an IPv4 address"),
    (["set-ip", "10.0.0.2", "--yes"], r"address is required"),
    (["reboot", "10.0.0.2"], r"Restart camera 10.0.0.2\? Not confirmed: .*no terminal; give --yes"),
    (["factory-reset", "10.0.0.2"], r"factory addresses.* give --yes"),
    (["set-ip", "10.0.0.2", "10.0.0.9"], r"give --yes"),
    (["firmware", "10.0.0.2", "/nonexistent/image.bit", "--yes"],
     r"firmware file /nonexistent/image.bit cannot be read: No such file"),
    (["firmware", "10.0.0.2", "/dev/null", "--yes"], r"firmware file /dev/null is no file"),
    (["eeprom", "10.0.0.2", "/nonexistent/eeprom.xml", "--yes"],
     r"EEPROM file /nonexistent/eeprom.xml cannot be read: No such file"),
    (["eeprom", "10.0.0.2", "/proc/version", "--yes"], r"no well-formed XML .*LUNVEX_EINVAL"),
    (["frobnicate"], r"unknown subcommand \"frobnicate\""),
    ([], r"subcommand"),
]

# Values the parser refuses: each message names the value and what the option takes, in the
# words of its help line; never the parser's own wording.
REFUSED_VALUES = [
    (["capture", "10.0.0.2", "--format", "jpeg"], r'^lunvex: --format: "jpeg" is not fits, tiff or raw$'),
    (["capture", "10.0.0.2", "--mode", "Slow"], r'"Slow" is not normal, fast, timed or trigger$'),
    (["capture", "10.0.0.2", "-n", "abc"],
     r'--frames: "abc" is not a whole number; Frames to capture per camera \(1 or more\)$'),
    (["capture", "10.0.0.2", "-e", "abc"],
     r'--exposure: "abc" is not a number; Exposure time in seconds'),
    (["capture", "10.0.0.2", "-e"], r'--exposure needs a number; Exposure time in seconds'),
    (["capture", "10.0.0.2", "--gain", "x"], r'--gain: "x" is not a number; Gain in dB, 0 to 36'),
    (["capture", "10.0.0.2", "--offset", "1.5"],
     r'--offset: "1.5" is not a whole number; Black level, 0 to 4095$'),
    (["capture", "10.0.0.2", "--offset", "99999999999"],
     r'--offset: "99999999999" is out of range; Black level, 0 to 4095$'),
    (["capture", "10.0.0.2", "--queue", "-1"], r'--queue: "-1" is out of range; .*1 to 64'),
    (["capture", "10.0.0.2", "--cooling", "5.5"],
     r'--cooling: "5.5" is not a whole number; .*-20 to 20 degrees Celsius$'),
    (["capture"], r"cameras is required; Camera addresses or serial numbers, each optionally @HOST"),
    (["cool", "10.0.0.2", "-t", "cold"], r'--target: "cold" is not a whole number; .*-20 to 20'),
    (["cool", "10.0.0.2", "-t", "5", "--power", "max"], r'--power: "max" is not a whole number; .*1 to 8'),
    (["monitor", "10.0.0.2", "-i", "often"], r'--interval: "often" is not a number; .*0.1 to 3600'),
    (["doctor", "--stream-seconds", "long"], r'--stream-seconds: "long" is not a number; .*0.5 to 60'),
    (["info"], r"camera is required; Camera address or serial number, optionally @HOST"),
]


# Files the maintenance commands refuse: (name, content or size, command, message).
BAD_FILES = [
    ("empty.bit", b"", "firmware", r"is empty"),
    ("huge.bit", 65535 * 300 + 1, "firmware", r"holds 19660501 bytes, more than the camera"),
    ("short.xml", b"<camera_eeprom><local_mac_low>1</local_mac_low></camera_eeprom>", "eeprom",
     r"values end before liquid_cooling \(LUNVEX_EBADMSG"),
]
# Root reads any file: the unreadable ones are tried without the capabilities that let it.
UNREADABLE_AS = (("setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--inh-caps",
                  "-dac_override,-dac_read_search", "--") if os.geteuid() == 0 else ())


def _bad_files(folder):
    cases = []
    for name, content, command, message in BAD_FILES:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            if isinstance(content, int):
                f.truncate(content)
            else:
                f.write(content)
        cases.append(([command, "10.0.0.2", path, "--yes"], message))
    for command, what in (("firmware", "firmware"), ("eeprom", "EEPROM")):
        path = os.path.join(folder, f"unreadable.{command}")
        with open(path, "wb") as f:
            f.write(b"<camera_eeprom/>")
        os.chmod(path, 0)
        cases.append(([command, "10.0.0.2", path, "--yes"],
                      rf"{what} file {path} cannot be read: Permission denied", UNREADABLE_AS))
    locked = os.path.join(folder, "locked")
    os.makedirs(locked, mode=0o555)
    cases.append((["capture", "10.0.0.2", "-n", "1", "--out", f"{locked}/night/frames/"],
                  rf"output folder {locked}/night/frames/ cannot be made: {locked}/night: "
                  r"Permission denied", UNREADABLE_AS))
    return cases


def _utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds)) + "Z"


def bad_input(paths):
    """Each bad input gives its own message and exit status 2 at once, without a connect
    (which would take five seconds) and without a camera anywhere."""
    # Ten seconds ahead passes the camera's own 5 s, but not once the connect's 5 s are gone. The
    # time is taken just before this case runs, first: after the other cases it may have passed
    # on a slow build (a sanitizer's) of a busy machine.
    soon = _utc(time.time() + 10)
    too_soon = (["capture", "10.0.0.2", "-n", "1", "--mode", "timed", "--at", soon],
                rf"--at {soon} is \d\.\d s ahead .* it must lie at least 11 s ahead")
    _bad_inputs(paths, [too_soon])
    with tempfile.TemporaryDirectory(prefix="lunvex-bad-") as folder:
        _bad_inputs(paths, BAD_INPUT + REFUSED_VALUES + _bad_files(folder))
    _refused_on_a_terminal(paths)
    _help_and_version(paths)


def _bad_inputs(paths, cases):
    for argv, message, *prefix in cases:
        began = time.monotonic()
        result = _run([*(prefix[0] if prefix else ()), paths.lunvex, *argv], timeout=30)
        spent = time.monotonic() - began
        h.check(result.returncode == EXIT_USAGE,
                f"lunvex {argv} exited with {result.returncode}: {result.stderr}")
        h.check(re.search(message, result.stderr, re.M) is not None,
                f"lunvex {argv}: no {message!r} in {result.stderr!r}")
        h.check(not re.search(r"Could not convert|FAILED|required \w+ missing", result.stderr),
                f"lunvex {argv}: the parser's own wording: {result.stderr!r}")
        h.check(spent < 3, f"lunvex {argv} took {spent:.1f} s: it tried the camera")


def _refused_on_a_terminal(paths):
    """On a terminal the question is asked; any answer but y or yes sends nothing."""
    for answer in (b"n\n", b"\n", b"yess\n"):
        controller, terminal = os.openpty()
        try:
            os.write(controller, answer)  # waits in the terminal until lunvex reads it
            began = time.monotonic()
            result = subprocess.run([paths.lunvex, "reboot", "10.0.0.2"], stdin=terminal,
                                    capture_output=True, text=True, timeout=30)
        finally:
            os.close(terminal)
            os.close(controller)
        h.check(result.returncode == EXIT_USAGE and "Restart camera 10.0.0.2? [y/N]" in
                result.stderr and "not confirmed; nothing was sent" in result.stderr,
                f"answer {answer!r}: {result.returncode} {result.stderr!r}")
        h.check(time.monotonic() - began < 3, f"answer {answer!r}: it tried the camera")


def _help_and_version(paths):
    for sub in ([], ["discover"], ["info"], ["capture"], ["cool"], ["monitor"], ["doctor"], ["set-ip"], ["set-host-ip"], ["reboot"],
                ["factory-reset"], ["firmware"], ["eeprom"]):
        result = _run([paths.lunvex, *sub, "--help"])
        h.check(result.returncode == 0 and "Exit status" in result.stdout,
                f"lunvex {sub} --help: {result.returncode} {result.stdout[:300]}")
    capture_help = _run([paths.lunvex, "capture", "--help"]).stdout
    for unit in ("seconds", "0 to 36", "0 to 4095", "normal|fast|timed|trigger", "fits|tiff|raw",
                 "none|rice", "auto|always|never"):
        h.check(unit in capture_help, f"capture --help does not say {unit!r}")
    version = _run([paths.lunvex, "--version"])
    h.check(version.returncode == 0 and re.match(r"lunvex \d+\.\d+\.\d+", version.stdout),
            f"--version: {version.stdout!r}")


# --- one camera ----------------------------------------------------------------------------

def _check_fits(path, number, paths, exposure, gain, offset, hdu=0):
    """The keywords and every pixel of a FITS file; `hdu` 1 for a tile-compressed one, whose
    image is the extension after an empty primary header."""
    from astropy.io import fits  # the independent reader
    verified = subprocess.run(["fitsverify", "-q", "-e", path], capture_output=True, text=True,
                              timeout=120)
    h.check(verified.returncode == 0 and "OK" in verified.stdout,
            f"fitsverify {path}: {verified.stdout} {verified.stderr}")
    with fits.open(path) as hdul:
        header = hdul[hdu].header
        expected = {"BITPIX": 16, "BZERO": 32768, "NAXIS": 2, "NAXIS1": WIDTH, "NAXIS2": HEIGHT,
                    "EXPTIME": exposure, "GAIN": gain, "OFFSET": offset,
                    "IMAGETYP": "Light Frame", "CAMSERIA": str(SERIAL), "FRAMENUM": number,
                    "XBINNING": 1, "YBINNING": 1, "ROWORDER": "TOP-DOWN"}
        for key, value in expected.items():
            h.check(header.get(key) == value, f"{path}: {key} = {header.get(key)!r}, "
                    f"not {value!r}")
        for key in ("INSTRUME", "FPGAVER", "FWVER", "CCD-TEMP"):
            h.check(key in header, f"{path}: no {key}")
        h.check(re.fullmatch(r"\d+\.\d+\.\d+", header["FWVER"]), f"FWVER {header['FWVER']}")
        date = header["DATE-OBS"]
        h.check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}", date), f"DATE-OBS {date}")
        # DATE-OBS is the frame's own timestamp, to the microsecond.
        stamp = int(header["CAMSTAMP"])
        h.check(date.endswith(f".{stamp % 1_000_000:06d}"), f"DATE-OBS {date} vs {stamp}")
        h.check(abs(stamp / 1e6 - time.time()) < 600, f"timestamp {stamp} is not now")
        data = hdul[hdu].data
        h.check(data.dtype.kind == "u" and data.shape == (HEIGHT, WIDTH),
                f"{path}: data {data.dtype} {data.shape}")
        return _frame_number(data.astype("<u2").tobytes(), paths)


def _tiff_ascii_tags(path):
    """The ASCII tags (date 306, description 270, software 305) of the first directory."""
    with open(path, "rb") as f:
        def at(offset, size):
            f.seek(offset)
            return f.read(size)
        order = "<" if at(0, 2) == b"II" else ">"
        (offset,) = struct.unpack(order + "I", at(4, 4))
        (count,) = struct.unpack(order + "H", at(offset, 2))
        tags = {}
        for i in range(count):
            entry = offset + 2 + 12 * i
            tag, kind, n, value = struct.unpack(order + "HHII", at(entry, 12))
            if kind == 2:
                start = entry + 8 if n <= 4 else value
                tags[tag] = at(start, n).rstrip(b"\0").decode()
    return tags


def _camera_record(camera):
    """The simulator's own account of what it was set to (its "status" command), key=value."""
    before = camera.output.count("send_failures=")
    camera.send(b"status\n")
    output = camera.wait_for(r"send_failures=\d+", 10, count=before + 1)
    last = output[[m.start() for m in re.finditer(r"(?m)^camera=", output)][-1]:]
    return dict(re.findall(r"(\S+?)=(\S+)", last))


def _gain_register(tenths):
    """The camera's gain flag and register for a gain in tenths of a dB, as documented."""
    flag = 1 if tenths >= 98 else 0
    return flag, round(4095 * (1 - 10 ** (-(tenths - 98 * flag) / 200)))


UNDER_UMASK = ("sh", "-c", 'umask "$0" && exec "$@"')


def _mode_of(path):
    return os.stat(path).st_mode & 0o777


def keywords_as_set(paths):
    """Every FITS keyword read back against what the simulator says it was set to: a time
    between the camera's milliseconds is taken as the nearer one with a note, a gain as the
    tenth of a dB sent; a 0 s exposure is a bias frame; files get the permissions of the
    umask, as any new file does."""
    with World(paths, "tool5") as world:
        camera = world.camera()
        info = json.loads(_finish(_tool(world, paths, "info", "10.0.0.2", "--json"), 120))
        out = world.scratch.path("record")
        os.makedirs(out)
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-e", "0.0015", "--gain",
                        "10.04", "--offset", "77", "-o", out, "--queue", "1",
                        prefix=(*UNDER_UMASK, "027"))
        _finish(process, 120)
        h.check("lunvex: note: --exposure 0.0015 s is taken as 0.002 s: the camera sets "
                "exposures in whole milliseconds" in process.errors, f"no note: {process.errors!r}")
        record = _camera_record(camera)
        h.check((record["exposure_ms"], record["mode"]) == ("2", "1"), f"camera: {record}")
        flag, register = _gain_register(100)
        h.check((record["gain_flag"], record["gain"]) == (str(flag), str(register)),
                f"camera gain: {record}")
        path = os.path.join(out, f"{SERIAL}_00001.fits")
        h.check(_mode_of(path) == 0o640, f"{path}: mode {_mode_of(path):o} under umask 027")
        from astropy.io import fits
        with fits.open(path) as hdul:
            header = hdul[0].header
            p = info["properties"]
            expected = {"EXPTIME": int(record["exposure_ms"]) / 1000, "GAIN": 10.0,
                        "OFFSET": int(record["black_level"]), "IMAGETYP": "Light Frame",
                        "CAMSERIA": record["serial"], "FRAMENUM": 1,
                        "FPGAVER": info["versions"]["fpga"],
                        "FWVER": info["versions"]["firmware"],
                        "INSTRUME": f"{p['manufacturer']} {p['family']} {p['name']}"}
            got = {key: header.get(key) for key in expected}
            h.check(got == expected, f"keywords {got}, camera says {expected}")
            h.check(abs(header["CCD-TEMP"] - float(record["temperature_c"])) < 0.5,
                    f"CCD-TEMP {header['CCD-TEMP']} vs {record['temperature_c']}")
            h.check("SET-TEMP" not in header, "SET-TEMP without --cooling")

        # A bias frame: 0 s, said so in the raw file's side file; modes follow the umask.
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-e", "0", "-f", "raw",
                        "-o", out, "--name", "bias_{n}", "--queue", "1",
                        prefix=(*UNDER_UMASK, "077"))
        _finish(process, 120)
        h.check("note" not in process.errors, f"a note for 0 s: {process.errors!r}")
        h.check(_camera_record(camera)["exposure_ms"] == "0", "the camera was not set to 0 ms")
        side = json.load(open(os.path.join(out, "bias_00001.json")))
        h.check((side["exposure_s"], side["image_type"]) == (0, "Bias Frame"), f"side: {side}")
        for name in ("bias_00001.json", "bias_00001.raw"):
            mode = _mode_of(os.path.join(out, name))
            h.check(mode == 0o600, f"{name}: mode {mode:o} under umask 077")
        with open(os.path.join(out, "bias_00001.raw"), "rb") as f:
            _frame_number(f.read(), paths)

        # The type the user names stands, also for 0 s; TIFF says the same as FITS.
        _finish(_tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-e", "0", "-f", "tiff",
                      "-o", out, "--name", "dark_{n}", "--image-type", "Dark Frame",
                      "--queue", "1", prefix=(*UNDER_UMASK, "002")), 120)
        path = os.path.join(out, "dark_00001.tiff")
        description = json.loads(_tiff_ascii_tags(path)[270])
        h.check((description["exposure_s"], description["image_type"]) == (0, "Dark Frame"),
                f"TIFF description: {description}")
        h.check(_mode_of(path) == 0o664, f"{path}: mode {_mode_of(path):o} under umask 002")


def single_camera(paths):
    """discover and info report the camera; capture writes FITS (named through discovery by
    serial number), TIFF and raw files holding exactly the frames sent; the progress line on a
    terminal and plain lines off one."""
    with World(paths, "tool1") as world:
        world.camera()
        found = json.loads(_finish(_tool(world, paths, "discover", "--json"), 120))
        h.check(len(found) == 1, f"discover found {found}")
        camera = found[0]
        h.check((camera["camera_ip"], camera["host_ip"], camera["adapter"], camera["serial"],
                 camera["stored_host_ip"]) == ("10.0.0.2", "10.0.0.3", "lvh0", SERIAL, "10.0.0.3"),
                f"discover: {camera}")
        h.check(set(camera["versions"]) == {"fpga", "firmware"}, f"versions: {camera}")
        text = _finish(_tool(world, paths, "discover"), 120)
        h.check(f"10.0.0.2 via 10.0.0.3 (lvh0): serial {SERIAL}" in text, f"discover: {text}")

        info = json.loads(_finish(_tool(world, paths, "info", "10.0.0.2", "--json"), 120))
        h.check(info["properties"]["serial"] == SERIAL and info["host_ip"] == "10.0.0.3",
                f"info: {info}")
        h.check(info["alarms"] == [] and -60 < info["temperature_c"] < 60, f"info: {info}")
        h.check(info["versions"] == camera["versions"], f"info versions: {info['versions']}")

        out = world.scratch.path("fits")
        os.makedirs(out)
        output = _finish(_tool(world, paths, "capture", str(SERIAL), "-n", "3", "-e", "0.2",
                               "--gain", "10", "--offset", "100", "-o", out, "--json",
                               "--queue", "4"), 180)
        records, summaries = _summary(output)
        h.check(summaries[0]["written"] == 3 and _accounted(summaries[0]), f"summary: {summaries}")
        written = [r for r in records if r.get("status") == "written"]
        h.check(sorted(r["frame"] for r in written) == [1, 2, 3], f"records: {records}")
        numbers = []
        for n in (1, 2, 3):
            path = os.path.join(out, f"{SERIAL}_{n:05d}.fits")
            h.check(os.path.getsize(path) == FITS_BYTES, f"{path}: {os.path.getsize(path)}")
            numbers.append(_check_fits(path, n, paths, 0.2, 10.0, 100))
        h.check(numbers == sorted(set(numbers)), f"frames out of order: {numbers}")
        _no_partial_files(out)
        _info_in_units(world, paths)

        # Tile-compressed: lossless, the keywords kept, the ratio the files' own.
        output = _finish(_tool(world, paths, "capture", "10.0.0.2", "-n", "2", "-e", "0.2",
                               "--gain", "10", "--offset", "100", "-o", out, "--json",
                               "--compress", "rice", "--name", "rice_{n}", "--queue", "2"), 180)
        _, summaries = _summary(output)
        stored = 0
        for n in (1, 2):
            path = os.path.join(out, f"rice_{n:05d}.fits.fz")
            stored += os.path.getsize(path)
            _check_fits(path, n, paths, 0.2, 10.0, 100, hdu=1)
        summary = summaries[0]
        h.check(summary["written"] == 2 and summary["bytes_stored"] == stored and
                abs(summary["compression_ratio"] - 2 * FRAME_BYTES / stored) < 1e-3 and
                summary["compression_ratio"] > 1, f"summary: {summary}")
        text = _finish(_tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-o", out,
                             "--compress", "rice", "--name", "rice_text_{n}"), 180)
        h.check(re.search(r"1 written, .* s, Rice compression \d+\.\d\d:1", text),
                f"summary: {text!r}")
        _no_partial_files(out)

        out = world.scratch.path("tiff")
        os.makedirs(out)
        _finish(_tool(world, paths, "capture", "10.0.0.2", "-n", "2", "-f", "tiff", "-o", out,
                      "--name", "t_{n}_{camera}", "--queue", "4"), 180)
        for n in (1, 2):
            path = os.path.join(out, f"t_{n:05d}_10.0.0.2.tiff")
            check_frame_file(path, ([paths.frame_check], None))
            tags = _tiff_ascii_tags(path)
            h.check(re.fullmatch(r"\d{4}:\d\d:\d\d \d\d:\d\d:\d\d", tags.get(306, "")),
                    f"TIFF date: {tags}")
            h.check(tags.get(305, "").startswith("lunvex "), f"TIFF software: {tags}")
            h.check(json.loads(tags[270])["frame"] == n, f"TIFF description: {tags}")

        # Fast mode on a terminal: the progress line, then the summary.
        out = world.scratch.path("raw")
        os.makedirs(out)
        process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "fast", "-n", "12",
                        "-e", "0.001", "-f", "raw", "-o", out, "--queue", "4", terminal=True)
        output = _finish(process, 180, DONE_OR_FRAMES_LOST)
        h.check(re.search(r"\r\d+ of 12 frames, [\d.]+ fps, \d+ MB/s, \d+ broken, \d+ skipped",
                          output), f"no progress line: {output!r}")
        h.check(re.search(r"\r12 of 12 frames", output), f"progress never reached 12: {output!r}")
        h.check(re.search(r"\d+ frames sent, 12 written, \d+ broken, \d+ skipped", output),
                f"summary: {output!r}")
        h.check("frame 1/12 written" not in output, "per-frame lines on a terminal")
        side = json.load(open(os.path.join(out, f"{SERIAL}_00012.json")))
        h.check(side["frame"] == 12 and side["width"] == WIDTH, f"side file: {side}")
        with open(os.path.join(out, f"{SERIAL}_00012.raw"), "rb") as f:
            _frame_number(f.read(), paths)

        # Off a terminal: one plain line per frame.
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "2", "-f", "raw", "-o", out,
                        "--name", "plain_{n}", "--queue", "2")
        output = _finish(process, 120)
        for n in (1, 2):
            h.check(f"frame {n}/2 written 10.0.0.2 {out}/plain_{n:05d}.raw" in output,
                    f"plain lines: {output!r}")

        # A missing folder, named with a trailing slash as a shell's completion gives it, is
        # made level by level with the umask's mode, and the names keep one separator.
        mask = os.umask(0)
        os.umask(mask)
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-f", "raw", "-o",
                        "made/night/", "--name", "plain_{n}", "--queue", "1")
        output = _finish(process, 120)
        h.check("frame 1/1 written 10.0.0.2 made/night/plain_00001.raw" in output,
                f"the path of a frame in a made folder: {output!r}")
        for level in ("made", "made/night"):
            mode = os.stat(world.scratch.path(level)).st_mode & 0o7777
            h.check(mode == 0o777 & ~mask, f"{level} made with mode {mode:o}, umask {mask:o}")
        h.check(os.path.getsize(world.scratch.path("made/night/plain_00001.raw")) == FRAME_BYTES,
                "the frame in the made folder")

        # A second run into the same names replaces nothing.
        before = os.stat(os.path.join(out, "plain_00001.raw")).st_mtime_ns
        process = _tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-f", "raw", "-o", out,
                        "--name", "plain_{n}", "--queue", "1")
        _finish(process, 120, EXIT_OUTPUT)
        h.check(re.search(r"cannot write .*plain_00001\.(raw|json): File exists", process.errors),
                f"no clear error: {process.errors!r}")
        h.check(os.stat(os.path.join(out, "plain_00001.raw")).st_mtime_ns == before,
                "an earlier frame was replaced")
        _no_partial_files(out)


def _info_in_units(world, paths):
    """After the capture above (0.2 s, 10 dB, black level 100, normal mode), info gives the
    camera's settings in units and words, the registers beside them, and keeps its keys."""
    text = _finish(_tool(world, paths, "info", "10.0.0.2"), 120)
    for line in ("exposure      0.2 s, delay 0 s; normal mode, one start per frame (speed 1)",
                 "state         0, as the camera reports it (its codes are not documented)",
                 "gain          10.0 dB (register 93, flag 1); black level 100 of 0 to 4095",
                 "features      trigger input yes, liquid cooling no",
                 f"serial        {SERIAL}"):
        h.check(line in text.splitlines(), f"info has no line {line!r}:\n{text}")
    exposure = json.loads(_finish(_tool(world, paths, "info", "10.0.0.2", "--json"),
                                  120))["exposure"]
    expected = {"exposure_ms": 200, "delay_ms": 0, "black_level": 100, "gain_register": 93,
                "gain_flag": 1, "speed": 1, "state": 0, "exposure_s": 0.2, "delay_s": 0.0,
                "gain_db": 10.0, "mode": "normal"}
    h.check(exposure == expected, f"info exposure: {exposure}")


# --- ending early ----------------------------------------------------------------------------

def _complete_files(folder, size, suffix):
    names = sorted(n for n in os.listdir(folder) if n.endswith(suffix) and not n.startswith("."))
    for name in names:
        h.check(os.path.getsize(os.path.join(folder, name)) == size,
                f"{name} is {os.path.getsize(os.path.join(folder, name))} bytes")
    return names


def interrupted(paths):
    """Ctrl-C in the middle of a fast capture, a disk that fills up, and a camera that goes
    dark: each ends with its own status, the summary, and only complete files."""
    with World(paths, "tool2") as world:
        camera = world.camera()
        out = world.scratch.path("ctrl_c")
        os.makedirs(out)
        process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "fast", "-n", "100000",
                        "-e", "0.001", "-o", out, "--json", "--queue", "4")
        process.wait_for(r'"frame": 5,', 120)
        process.proc.send_signal(signal.SIGINT)
        output = _finish(process, 60, EXIT_INTERRUPTED)
        _, summaries = _summary(output)
        names = _complete_files(out, FITS_BYTES, ".fits")
        h.check(summaries[0]["written"] == len(names) >= 5, f"{summaries} vs {names}")
        _no_partial_files(out)

        _interrupted_connect(world, paths, camera)

        # A tmpfs, mounted in the program's own mount namespace, holds two frames (300 MB; 80
        # MB of the simulator's frames compressed); each writer (FITS in large writes, cfitsio's
        # Rice, libtiff, plain writes) meets the full disk its own way.
        for form, suffix, size, room in (("raw", ".raw", FRAME_BYTES, 300),
                                         ("fits", ".fits", FITS_BYTES, 300),
                                         ("fits --compress rice", ".fits.fz", None, 80),
                                         ("tiff", ".tiff", None, 300)):
            full = world.scratch.path(f"full_{form.replace(' ', '_')}")
            os.makedirs(full)
            script = (f"mount -t tmpfs -o size={room}m lunvex-test {full} && "
                      f"{paths.lunvex} capture 10.0.0.2 --mode fast -n 6 -e 0.001 -f {form} "
                      f"-o {full} --queue 2 --writers 1; code=$?; "
                      f"ls -a {full}; du -b {full}/*{suffix}; exit $code")
            env = dict(os.environ, XDG_DATA_HOME=world.scratch.data_home)
            process = h.Process(world.net.host_ns, ["sh", "-c", script], env=env,
                                line_buffered=False)
            world._processes.append(process)
            output = _finish(process, 180, EXIT_OUTPUT)
            h.check(re.search(r"No space left on device", process.errors),
                    f"{form}: no clear error: {process.errors!r}")
            h.check(".part" not in output, f"{form}: partial file left:\n{output}")
            sizes = [int(n) for n in re.findall(r"^(\d+)\s", output, re.M)]
            # Compressed files differ in size as their pixels do; the others are all alike.
            same = len(set(sizes)) == 1 or suffix == ".fits.fz"
            h.check(len(sizes) == 2 and same and size in (None, sizes[0]),
                    f"{form}: files on the full disk: {output}")
            h.check(re.search(r"2 written, \d+ broken, \d+ skipped \(\d+ for the disk", output),
                    f"{form}: summary: {output!r}")

        # The camera goes dark in the middle of a fast capture.
        out = world.scratch.path("dark")
        os.makedirs(out)
        process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "fast", "-n", "100000",
                        "-e", "0.001", "-f", "raw", "-o", out, "--queue", "4")
        process.wait_for(r"frame 3/100000 written", 120)
        camera.stop()
        output = _finish(process, 120, EXIT_CAMERA)
        h.check(re.search(r"went silent.*LUNVEX_ETIMEDOUT", process.errors),
                f"no clear error: {process.errors!r}")
        h.check(re.search(r"frames sent, \d+ written", output), f"no summary: {output!r}")
        h.check(len(_complete_files(out, FRAME_BYTES, ".raw")) >= 3, "frames before the dark")
        _no_partial_files(out)


def ring_writes(paths):
    """Frames written straight from the ring (the default) into folders that fail under the
    capture."""
    with World(paths, "tool7") as world:
        world.camera()
        _bad_folders(world, paths)


def _bad_folders(world, paths):
    """A folder removed during the capture, and a file system refusing files as large as a
    frame (a file size limit, its signal ignored, as a quota or a small file system does):
    each a clear error naming the file and the cause, the summary, no partial file."""
    out = world.scratch.path("removed")
    os.makedirs(out)
    process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "fast", "-n", "100000",
                    "-e", "0.001", "-f", "raw", "-o", out)
    process.wait_for(r"frame 3/100000 written", 120)
    # Moved away at once, then removed: the writers keep adding files while rm would run.
    os.rename(out, out + "_gone")
    output = _finish(process, 120, EXIT_OUTPUT)
    shutil.rmtree(out + "_gone")
    h.check(re.search(r"cannot write " + re.escape(out) + r"/\S+: No such file or directory",
                      process.errors), f"removed folder: no clear error: {process.errors!r}")
    h.check(re.search(r"frames sent, \d+ written", output), f"no summary: {output!r}")

    out = world.scratch.path("too_large")
    os.makedirs(out)
    # dash's ulimit -f counts 512-byte blocks: 100 MB, less than one frame.
    script = (f"trap '' XFSZ; ulimit -f 200000; {paths.lunvex} capture 10.0.0.2 -n 2 -e 0.001 "
              f"-f fits -o {out}")
    process = h.Process(world.net.host_ns, ["sh", "-c", script],
                        env=dict(os.environ, XDG_DATA_HOME=world.scratch.data_home))
    world._processes.append(process)
    output = _finish(process, 120, EXIT_OUTPUT)
    h.check(re.search(r"cannot write " + re.escape(out) + r"/\S+\.fits: File too large",
                      process.errors), f"large writes refused: no clear error: {process.errors!r}")
    h.check(re.search(r"0 written, \d+ broken, [1-9]\d* skipped", output),
            f"large writes refused: summary: {output!r}")
    h.check(os.listdir(out) == [], f"large writes refused: files left: {os.listdir(out)}")


def _catches_sigint(pid):
    with open(f"/proc/{pid}/status") as f:
        caught = next(line for line in f if line.startswith("SigCgt:")).split()[1]
    return int(caught, 16) & (1 << (signal.SIGINT - 1)) != 0


def _interrupted_connect(world, paths, camera):
    """Ctrl-C during a connect (five seconds that cannot be cut short) says at once that the
    tool waits for it, and then nothing more is done: no setting changed, no frame taken."""
    out = world.scratch.path("ctrl_c_connect")
    os.makedirs(out)
    process = _tool(world, paths, "capture", "10.0.0.2", "-n", "1", "-e", "0.75", "-o", out)
    # Once its handler is in place the tool is at its connect, which lasts five seconds.
    deadline = time.monotonic() + 30
    while not _catches_sigint(process.proc.pid):
        h.check(time.monotonic() < deadline and process.proc.poll() is None,
                f"lunvex never took Ctrl-C: {process.errors!r}")
        time.sleep(0.05)
    process.proc.send_signal(signal.SIGINT)
    deadline = time.monotonic() + 30
    while "waiting for the camera connect to end" not in process.errors:
        h.check(time.monotonic() < deadline and process.proc.poll() is None,
                f"no word of the connect while it lasted: {process.errors!r}")
        time.sleep(0.05)
    _finish(process, 60, EXIT_INTERRUPTED)
    h.check("interrupted before the capture began; no frame was taken" in process.errors,
            f"no closing word: {process.errors!r}")
    h.check(os.listdir(out) == [], f"files after an interrupted connect: {os.listdir(out)}")
    before = camera.output.count("exposure_ms=")
    camera.send(b"status\n")
    status = camera.wait_for(r"exposure_ms=\d+", 10, count=before + 1)
    h.check(re.findall(r"exposure_ms=(\d+)", status)[-1] != "750",
            f"the exposure was set after Ctrl-C: {status[-300:]}")


def two_cameras(paths):
    """Two cameras in fast mode at once: each writes its frames under its own serial number
    and has its own summary."""
    with World(paths, "tool3", cameras=2) as world:
        world.camera(0)
        world.camera(1, options=("--serial", str(SERIAL + 1)))
        out = world.scratch.path("two")
        os.makedirs(out)
        output = _finish(_tool(world, paths, "capture", "10.0.0.2", "10.0.1.2", "--mode", "fast",
                               "-n", "8", "-e", "0.001", "-f", "raw", "-o", out, "--json",
                               "--queue", "4"), 240, DONE_OR_FRAMES_LOST)
        _, summaries = _summary(output)
        # A busy machine may break or skip the odd frame; each is counted, and the capture
        # goes on until eight are written.
        h.check(sorted((s["camera"], s["written"]) for s in summaries) ==
                [("10.0.0.2", 8), ("10.0.1.2", 8)] and all(_accounted(s) for s in summaries),
                f"summaries: {summaries}")
        for serial in (SERIAL, SERIAL + 1):
            for n in range(1, 9):
                path = os.path.join(out, f"{serial}_{n:05d}.raw")
                h.check(os.path.getsize(path) == FRAME_BYTES, f"{path}")
        with open(os.path.join(out, f"{SERIAL + 1}_00008.raw"), "rb") as f:
            _frame_number(f.read(), paths)


def trigger_frames(camera, capture, written, count):
    """Fires the trigger until the capture has written each of `count` frames (`written`: its
    line, with {n} for the frame number); the trigger takes only once the capture has armed."""
    for n in range(1, count + 1):
        deadline = time.monotonic() + 60
        while not re.search(written.format(n=n), capture.output):
            h.check(time.monotonic() < deadline and capture.proc.poll() is None,
                    f"frame {n} never came: {capture.output!r} {capture.errors!r}")
            camera.send(b"trigger\n")
            time.sleep(0.5)


def _exposure_state(camera):
    """The simulator's exposure state: 0 idle, 1 exposing, 2 armed or waiting for a start."""
    before = camera.output.count("exposure_state=")
    camera.send(b"status\n")
    output = camera.wait_for(r"exposure_state=\d", 10, count=before + 1)
    return int(re.findall(r"exposure_state=(\d)", output)[-1])


def start_modes(paths):
    """A timed start takes its frame at the time asked for, a capture by duration ends when
    the time is up, and trigger mode arms the camera and waits until the trigger fires, frame
    after frame. A timed start that the connect and the settings have brought too close is
    refused in words once connected, and never sent."""
    from astropy.io import fits
    with World(paths, "tool4") as world:
        camera = world.camera()
        out = world.scratch.path("timed")
        os.makedirs(out)
        # Far enough ahead for the connect's five seconds, the settings and the camera's five.
        start = time.time() + 14
        at = _utc(start)
        _finish(_tool(world, paths, "capture", "10.0.0.2", "--mode", "timed", "--at", at,
                      "-n", "1", "-o", out, "--queue", "1"), 120)
        with fits.open(os.path.join(out, f"{SERIAL}_00001.fits")) as hdul:
            stamp = int(hdul[0].header["CAMSTAMP"]) / 1e6
        whole_second = int(start)
        h.check(whole_second <= stamp < whole_second + 1.5,
                f"timed start at {at} took its frame at {stamp}")

        # --duration alone: frames until the time is up, each of them accounted for.
        out = world.scratch.path("duration")
        os.makedirs(out)
        output = _finish(_tool(world, paths, "capture", "10.0.0.2", "--mode", "fast",
                               "--duration", "1", "-e", "0.001", "-f", "raw", "-o", out,
                               "--json", "--queue", "4"), 120, DONE_OR_FRAMES_LOST)
        _, summaries = _summary(output)
        raws = [n for n in os.listdir(out) if n.endswith(".raw")]
        # At least one frame: how many a second holds is the machine's (a sanitizer build renders
        # the simulator's sky slowly), never more than the link carries.
        h.check(1 <= summaries[0]["written"] == len(raws) <= 12 and _accounted(summaries[0]),
                f"a second of fast mode: {summaries} {raws}")

        out = world.scratch.path("trigger")
        os.makedirs(out)
        process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "trigger", "-n", "2",
                        "-f", "raw", "-o", out, "--queue", "1")
        trigger_frames(camera, process, "frame {n}/2 written", 2)
        _finish(process, 60)
        for n in (1, 2):
            with open(os.path.join(out, f"{SERIAL}_{n:05d}.raw"), "rb") as f:
                _frame_number(f.read(), paths)

        # The settings' first read answers 4 s late: after the connect's 5 s, a start asked
        # 12.5 s ahead lies less than the camera's 5 s ahead.
        camera.send(b"fault late 4000 on=4.3 skip=1 count=1\n")
        out = world.scratch.path("too_close")
        os.makedirs(out)
        at = _utc(time.time() + 13.5)
        process = _tool(world, paths, "capture", "10.0.0.2", "--mode", "timed", "--at", at,
                        "-n", "1", "-o", out)
        _finish(process, 120, EXIT_USAGE)
        h.check(re.search(rf"^lunvex: --at {at} is \d\.\d s ahead once 10\.0\.0\.2 is connected "
                          r"\(it is now \S+Z\), and the camera takes a timed start only 5 s "
                          r"ahead or more; connecting took (9|1\d)\.\d s, and nothing was "
                          r"started: give --at at least 1\d s ahead$", process.errors, re.M),
                f"no clear refusal: {process.errors!r}")
        h.check("out of range" not in process.errors, f"the library's text: {process.errors!r}")
        h.check(_exposure_state(camera) == 0, "a timed start reached the camera")
        h.check(os.listdir(out) == [], f"files: {os.listdir(out)}")
