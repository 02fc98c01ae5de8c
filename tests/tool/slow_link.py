#!/usr/bin/env python3
"""A slow adapter for the host check's tests: slow_link.py NAME MBITS makes the tap adapter
NAME in the current network namespace, says at what speed it reports itself (as `ethtool -s`
would set it; a veth's speed cannot be set, a tap's can) and holds it open, with its carrier up,
until ended or its time (a minute) runs out. It prints "ready" once the speed is set."""

import ctypes
import fcntl
import os
import socket
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TAP, IFF_NO_PI = 0x0002, 0x1000
SIOCETHTOOL = 0x8946
ETHTOOL_GSET, ETHTOOL_SSET = 0x1, 0x2
ETHTOOL_CMD_BYTES = 44  # struct ethtool_cmd
SPEED_OFFSET = 12  # its __u16 speed, after cmd, supported and advertising


def set_speed(name, mbits):
    command = ctypes.create_string_buffer(ETHTOOL_CMD_BYTES)
    request = struct.pack("16sP", name.encode(), ctypes.addressof(command))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        struct.pack_into("I", command, 0, ETHTOOL_GSET)
        fcntl.ioctl(s, SIOCETHTOOL, request)
        struct.pack_into("I", command, 0, ETHTOOL_SSET)
        struct.pack_into("H", command, SPEED_OFFSET, mbits)
        fcntl.ioctl(s, SIOCETHTOOL, request)


def main():
    name, mbits = sys.argv[1], int(sys.argv[2])
    tap = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tap, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TAP | IFF_NO_PI))
    set_speed(name, mbits)
    print("ready", flush=True)
    time.sleep(60)
    os.close(tap)


if __name__ == "__main__":
    main()
