#!/usr/bin/env python3
"""Adapters as the host check's tests need them, in the current network namespace, set through
the ethtool ioctl as `ethtool` would set them:
  adapter_settings.py slow NAME MBITS  makes the tap adapter NAME reporting MBITS (a veth's
      speed cannot be set, a tap's can), prints "ready" and holds it open, its carrier up,
      until ended or a minute has passed;
  adapter_settings.py gro NAME on|off  switches GRO on or off for NAME."""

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
ETHTOOL_GSET, ETHTOOL_SSET, ETHTOOL_SGRO = 0x1, 0x2, 0x2C
ETHTOOL_CMD_BYTES = 44  # struct ethtool_cmd
SPEED_OFFSET = 12  # its __u16 speed, after cmd, supported and advertising


def ethtool(name, command, *steps):
    """Runs each (cmd, offset, format, value) step on one buffer of the command's size."""
    buffer = ctypes.create_string_buffer(command)
    request = struct.pack("16sP", name.encode(), ctypes.addressof(buffer))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for cmd, offset, form, value in steps:
            struct.pack_into("I", buffer, 0, cmd)
            if form:
                struct.pack_into(form, buffer, offset, value)
            fcntl.ioctl(s, SIOCETHTOOL, request)


def slow(name, mbits):
    tap = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(tap, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TAP | IFF_NO_PI))
    # The settings as they are, then again with the speed changed.
    ethtool(name, ETHTOOL_CMD_BYTES, (ETHTOOL_GSET, 0, None, 0),
            (ETHTOOL_SSET, SPEED_OFFSET, "H", mbits))
    print("ready", flush=True)
    time.sleep(60)
    os.close(tap)


def main():
    if sys.argv[1] == "slow":
        slow(sys.argv[2], int(sys.argv[3]))
    else:
        on = {"on": 1, "off": 0}[sys.argv[3]]
        ethtool(sys.argv[2], 8, (ETHTOOL_SGRO, 4, "I", on))  # struct ethtool_value


if __name__ == "__main__":
    main()
