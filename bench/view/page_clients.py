#!/usr/bin/python3
"""Stands in for N browsers on the live view: N WebSocket clients that take every message the
view sends for --seconds, plus the view's state before and after and one memcpy of a frame's
bytes timed in the same run. page_clients.py --port P --clients N --seconds S --out FILE"""

import argparse
import base64
import http.client
import json
import os
import socket
import struct
import threading
import time

FRAME_BYTES = 122189760


def state(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", "/api/state")
    body = connection.getresponse().read()
    connection.close()
    return json.loads(body)


def read_exact(sock, count, pending):
    """`count` bytes: first those already received (`pending`, consumed), then the socket's."""
    while len(pending) < count:
        chunk = sock.recv(max(count - len(pending), 1 << 20))
        if not chunk:
            raise ConnectionError("closed")
        pending += chunk
    data = bytes(pending[:count])
    del pending[:count]
    return data


def pong(sock, payload):
    """The answer a browser gives a ping (masked, as every client frame is): without it the
    server takes the page for gone after its idle time and closes the socket."""
    mask = os.urandom(4)
    sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask +
                 bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def messages(sock, pending):
    """Whole messages (opcode, payload) from the server's unmasked frames; pings answered."""
    parts, opcode = [], None
    while True:
        head = read_exact(sock, 2, pending)
        fin, code, length = head[0] & 0x80, head[0] & 0x0F, head[1] & 0x7F
        if length == 126:
            (length,) = struct.unpack(">H", read_exact(sock, 2, pending))
        elif length == 127:
            (length,) = struct.unpack(">Q", read_exact(sock, 8, pending))
        payload = read_exact(sock, length, pending)
        if code >= 8:
            if code == 8:
                return
            if code == 9:
                pong(sock, payload)
            continue
        if code != 0:
            opcode = code
        parts.append(payload)
        if fin:
            yield opcode, b"".join(parts)
            parts = []


def client(port, seconds, previews):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET /live HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += sock.recv(4096)
    assert b" 101 " in answer.split(b"\r\n")[0], answer
    # The server may send its first messages in the same segment as its answer: they are kept.
    pending = bytearray(answer[answer.index(b"\r\n\r\n") + 4:])
    ends = time.monotonic() + seconds
    for opcode, payload in messages(sock, pending):
        if opcode == 2 and payload[:4] == b"LVP1":
            (length,) = struct.unpack("<I", payload[4:8])
            previews.append(json.loads(payload[8:8 + length]))
        if time.monotonic() > ends:
            break
    sock.close()


def memcpy_ms():
    import numpy as np
    source = np.ones(FRAME_BYTES, dtype=np.uint8)
    target = np.empty_like(source)
    times = []
    for _ in range(10):
        began = time.perf_counter()
        np.copyto(target, source)
        times.append((time.perf_counter() - began) * 1e3)
    return sorted(times)[len(times) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--clients", type=int, required=True)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    before = state(args.port)
    seen = [[] for _ in range(args.clients)]
    threads = [threading.Thread(target=client, args=(args.port, args.seconds, s))
               for s in seen]
    for t in threads:
        t.start()
    if not threads:
        time.sleep(args.seconds)
    for t in threads:
        t.join(args.seconds + 60)
    after = state(args.port)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"before": before, "after": after, "previews": seen, "memcpy_ms": memcpy_ms()},
                  f)


if __name__ == "__main__":
    main()
