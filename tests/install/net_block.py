"""Loopback addresses of a test's own, taken from the same pool of blocks that the C++ tests'
NetBlock uses (tests/support/test_net.cpp): block n is 127.A.B.1 to 127.A.B.8, held by a lock
on /tmp/lunvex-test-net/n for as long as this process keeps the file open."""

import fcntl
import os

_LOCK_FOLDER = "/tmp/lunvex-test-net"
_BLOCKS = 4000


class NetBlock:
    def __init__(self):
        os.makedirs(_LOCK_FOLDER, mode=0o777, exist_ok=True)
        for block in range(_BLOCKS):
            try:
                fd = os.open(os.path.join(_LOCK_FOLDER, str(block)), os.O_RDWR | os.O_CREAT,
                             0o666)
            except OSError:
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(fd)
                continue
            self._fd = fd
            self._block = block
            return
        raise RuntimeError("no free loopback address block")

    def address(self, n):
        return f"127.{20 + self._block // 250}.{self._block % 250}.{n}"

    def host(self):
        return self.address(1)

    def camera(self):
        return self.address(2)
