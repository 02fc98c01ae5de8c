"""Loopback addresses of a test's own and lunvex-camsim as a child process: shared by the
tests and the benchmark."""

import fcntl
import os
import select
import signal
import subprocess
import threading
import time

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


class Simulator:
    """lunvex-camsim as a child process; ended by stop(), by SIGKILL if it does not end."""

    def __init__(self, program, camera_ip, host_ip, *options):
        self.camera_ip, self.host_ip = camera_ip, host_ip
        self.proc = subprocess.Popen(
            # --console: operator commands come through the pipe, which is no terminal
            [program, "--camera-ip", camera_ip, "--host-ip", host_ip, "--console", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b""
        self.read_until(b"ready camera=", 60)
        # From here on a thread keeps reading, so that the simulator never blocks on a full pipe.
        self._drain = threading.Thread(target=self._keep_reading, daemon=True)
        self._drain.start()

    def _keep_reading(self):
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return
            self.output += chunk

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
        self._drain.join(10)
        for stream in (self.proc.stdin, self.proc.stdout):
            stream.close()
