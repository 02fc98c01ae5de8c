"""Fixtures: the built library, lunvex-camsim on loopback addresses of the test's own, and a
data home of its own for the setup file the library writes at every connect.

The build folder comes from $LUNVEX_BUILD (or the paths one by one from $LUNVEX_LIBRARY,
$LUNVEX_CAMSIM and $LUNVEX_FRAME_CHECK). At most one Camera is connected at a time: each holds a
1.95 GB frame ring.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

BUILD = os.environ.get("LUNVEX_BUILD")


def _built(variable, relative):
    if os.environ.get(variable):
        return os.environ[variable]
    if BUILD:
        return str(Path(BUILD) / relative)
    return None


LIBRARY = _built("LUNVEX_LIBRARY", "LunvexClient/libLunvexClient.so.2")
CAMSIM = _built("LUNVEX_CAMSIM", "simulator/lunvex-camsim")
FRAME_CHECK = _built("LUNVEX_FRAME_CHECK", "tests/e2e/e2e_frame_check")
FAULTY_CAMERA = _built("LUNVEX_FAULTY_CAMERA", "tests/e2e/e2e_faulty_camera")
if LIBRARY:
    os.environ["LUNVEX_LIBRARY"] = LIBRARY

import lunvex  # noqa: E402  (after the library's path is known)

LOCK_FOLDER = "/tmp/lunvex-test-net"
BLOCKS = 4000


class NetBlock:
    """Eight loopback addresses 127.A.B.1 to .8 that no other running test holds: the same
    locked blocks the C++ tests take, so that Python and C++ tests run side by side."""

    def __init__(self):
        os.makedirs(LOCK_FOLDER, exist_ok=True)
        for block in range(BLOCKS):
            fd = os.open(f"{LOCK_FOLDER}/{block}", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(fd)
                continue
            self._fd, self._block = fd, block
            return
        raise RuntimeError("no free loopback address block")

    def address(self, n):
        return f"127.{20 + self._block // 250}.{self._block % 250}.{n}"

    @property
    def host(self):
        return self.address(1)

    @property
    def camera(self):
        return self.address(2)

    def release(self):
        os.close(self._fd)


_console_option = {}


def _console(program):
    """The switch that makes the simulator read operator commands from a pipe, where it has
    one: newer simulators read standard input only on a terminal or when asked."""
    if program not in _console_option:
        usage = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
        _console_option[program] = (["--console"] if "--console" in usage.stdout + usage.stderr
                                    else [])
    return _console_option[program]


class Simulator:
    """lunvex-camsim as a child process; ended by stop(), by SIGKILL if it does not end."""

    def __init__(self, camera_ip, host_ip, *options, program=None):
        program = program or CAMSIM
        if not program or not os.path.exists(program):
            pytest.skip(f"{program or 'lunvex-camsim'} not found: set LUNVEX_BUILD")
        self.camera_ip, self.host_ip = camera_ip, host_ip
        self.proc = subprocess.Popen(
            [program, "--camera-ip", camera_ip, "--host-ip", host_ip, *_console(program),
             *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b""
        self.read_until(b"ready camera=", 60)

    def read_until(self, marker, timeout):
        deadline = time.monotonic() + timeout
        while marker not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise AssertionError(f"lunvex-camsim: no {marker!r} in {self.output!r}")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                self.output += os.read(self.proc.stdout.fileno(), 65536)
        return self.output

    def command(self, line):
        """An operator command on the simulator's standard input."""
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        for stream in (self.proc.stdin, self.proc.stdout):
            stream.close()


@pytest.fixture
def data_home(tmp_path, monkeypatch):
    home = tmp_path / "data"
    home.mkdir()
    monkeypatch.setenv("XDG_DATA_HOME", str(home))
    return home


@pytest.fixture
def net():
    block = NetBlock()
    yield block
    block.release()


@pytest.fixture
def simulator(net, data_home):
    """A started simulator at the block's camera address, expecting the block's host."""
    camera = Simulator(net.camera, net.host)
    yield camera
    camera.stop()


@pytest.fixture
def camera(simulator):
    """A connected Camera on the simulator; closed at the end of the test."""
    with lunvex.Camera(simulator.camera_ip, simulator.host_ip) as cam:
        yield cam


def check_pixels(pixels):
    """Every pixel against the simulator's own image of that frame (through the build's frame
    checker, which renders it); returns the simulator's frame number."""
    if not FRAME_CHECK or not os.path.exists(FRAME_CHECK):
        pytest.skip("the frame checker is not built: set LUNVEX_BUILD or LUNVEX_FRAME_CHECK")
    result = subprocess.run([FRAME_CHECK], input=pixels.astype("<u2", copy=False).tobytes(),
                            capture_output=True, timeout=120)
    assert result.returncode == 0, result.stdout.decode()
    return int(result.stdout.split()[1])
