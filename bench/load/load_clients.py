"""The clients of server_load.py: each kind of client, the counts they keep, and the capture
that runs on the same camera while they do. Every loop ends at the deadline; every request,
connect and read has a time-out, so no client waits without a bound."""

import base64
import http.client
import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "view"))
from page_clients import messages  # noqa: E402

REQUEST_TIMEOUT_S = 45  # past the servers' idle time, so a held-open idle socket shows
IDLE_WAIT_S = 45
IDLE_TIMEOUT_S = 30  # the servers' own (tools/common/http)
REFUSED_PAUSE_S = 0.5  # a polite client waits a little after "too many connections"
IMAGE_BYTES = 44 + 9576 * 6380 * 2


class Stats:
    """Per kind: answered (a status other than 503), refused (503), failed (no answer, a cut
    answer, a time-out or a status no well-formed request should get), latencies of answers."""

    def __init__(self):
        self.lock = threading.Lock()
        self.kinds = {}
        self.began = time.monotonic()

    def add(self, kind, outcome, seconds, detail=None):
        with self.lock:
            k = self.kinds.setdefault(kind, {"answered": 0, "refused": 0, "failed": 0,
                                             "latency": [], "failures": [], "statuses": {}})
            k[outcome] += 1
            if outcome != "failed":
                k["latency"].append(seconds)
            if detail is not None:
                if outcome == "failed":
                    if len(k["failures"]) < 20:
                        k["failures"].append(f"at {time.monotonic() - self.began:.1f} s: "
                                             f"{detail}")
                else:
                    k["statuses"][detail] = k["statuses"].get(detail, 0) + 1

    def report(self):
        with self.lock:
            return {kind: {"answered": k["answered"], "refused": k["refused"],
                           "failed": k["failed"], "statuses": k["statuses"],
                           "failures": k["failures"], "latency_ms": percentiles(k["latency"])}
                    for kind, k in sorted(self.kinds.items())}


def percentiles(seconds):
    if not seconds:
        return {}
    ordered = sorted(seconds)

    def at(p):
        return round(ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))] * 1000, 1)
    return {"p50": at(50), "p90": at(90), "p99": at(99), "max": round(ordered[-1] * 1000, 1)}


class World:
    """What the clients share: the port, and the newest frame number a page was told of."""

    def __init__(self, port):
        self.port = port
        self.latest_frame = None
        self.stopping = threading.Event()

    def stop(self):
        self.stopping.set()


def classify(status):
    return "refused" if status == 503 else "answered"


def read_body(response, rate=None):
    """The body's length, read in pieces (at `rate` bytes a second when given) and dropped."""
    got = 0
    while True:
        piece = response.read(1 << 16 if rate else 1 << 20)
        if not piece:
            return got
        got += len(piece)
        if rate:
            time.sleep(len(piece) / rate)


def keepalive_loop(stats, kind, port, deadline, targets, pause, headers=None, rate=None,
                   want_length=None):
    """Requests one after another on one kept-alive connection, as a program polling does;
    after a refusal or a lost connection it waits a little and connects again."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT_S)
    n = 0
    while time.monotonic() < deadline:
        method, target = targets(n)
        n += 1
        began = time.monotonic()
        try:
            connection.request(method, target, headers=headers or {})
            response = connection.getresponse()
            got = read_body(response, rate)
            if want_length and response.status == 200 and got != want_length:
                raise http.client.IncompleteRead(b"", want_length - got)
            stats.add(kind, classify(response.status), time.monotonic() - began,
                      f"{response.status}" + (" image" if got >= (1 << 20) else ""))
            if response.status == 503:
                connection.close()
                time.sleep(REFUSED_PAUSE_S)
        except (OSError, http.client.HTTPException) as error:
            stats.add(kind, "failed", 0, f"{type(error).__name__}: {error}")
            connection.close()
            time.sleep(REFUSED_PAUSE_S)
        time.sleep(pause)
    connection.close()


def idle_client(stats, port, deadline):
    """Opens a connection, sends nothing, and waits for the server to close it."""
    while time.monotonic() < deadline:
        began = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=IDLE_WAIT_S) as sock:
                data = b""
                while True:
                    piece = sock.recv(4096)
                    if not piece:
                        break
                    data += piece
            held = time.monotonic() - began
            if data.startswith(b"HTTP/1.1 503"):
                stats.add("idle", "refused", held, "503")
                time.sleep(REFUSED_PAUSE_S)
            elif data or held < IDLE_TIMEOUT_S - 1:
                # Closed before its idle time, or with words other than a refusal: the server
                # turned it away without saying why.
                stats.add("idle", "failed", 0, f"closed after {held:.1f} s with {data[:60]!r}")
            else:
                stats.add("idle", "answered", held, "closed after the idle time")
        except socket.timeout:
            stats.add("idle", "failed", 0, "held open past the idle time")
        except OSError as error:
            stats.add("idle", "failed", 0, f"{type(error).__name__}: {error}")
            time.sleep(REFUSED_PAUSE_S)


def leaving_client(stats, port, deadline, target, headers, i):
    """Asks for an image, takes its first megabyte and hangs up; every other one resets."""
    n = 0
    while time.monotonic() < deadline:
        n += 1
        began = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT_S) as sock:
                sock.sendall((f"GET {target()} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                              "Connection: close\r\n" +
                              "".join(f"{k}: {v}\r\n" for k, v in headers.items()) +
                              "\r\n").encode())
                data = b""
                while len(data) < (1 << 20):
                    piece = sock.recv(1 << 16)
                    if not piece:
                        break
                    data += piece
                if (n + i) % 2:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                    struct.pack("ii", 1, 0))
            status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else None
            if status is None:
                stats.add("leave", "failed", 0, f"no status line: {data[:60]!r}")
            else:
                stats.add("leave", classify(status), time.monotonic() - began,
                          f"{status}" + (" left mid-image" if len(data) >= (1 << 20) else ""))
                if status == 503:
                    time.sleep(REFUSED_PAUSE_S)
        except OSError as error:
            stats.add("leave", "failed", 0, f"{type(error).__name__}: {error}")
            time.sleep(REFUSED_PAUSE_S)


def image_loop(stats, kind, port, deadline, target, headers, rate=None, want_length=None):
    keepalive_loop(stats, kind, port, deadline, lambda n: ("GET", target()), 0, headers, rate,
                   want_length)


def share(kinds, clients):
    """Splits `clients` among the kinds by their weights, every kind at least one."""
    total = sum(weight for _, weight, _ in kinds)
    counts = [max(1, clients * weight // total) for _, weight, _ in kinds]
    counts[0] += clients - sum(counts)
    return [(kind, count, work) for (kind, _, work), count in zip(kinds, counts)]


def client_loop(kind, work, index, stats, deadline):
    work(stats, deadline, index)


# The view: its state, tiles of the newest frame a page was told of, its page files.

def view_kinds(args, world):
    port = world.port

    def tile(size):
        def target():
            frame = world.latest_frame or 0
            return f"/api/tile?frame={frame}&x=4000&y=3000&w={size}&h={size}"
        return target
    states = ["/api/state", "/", "/view.js", "/api/state"]
    return [
        ("state", 120, lambda s, d, i: keepalive_loop(
            s, "state", port, d, lambda n: ("GET", states[(n + i) % len(states)]), 0.05)),
        ("image", 20, lambda s, d, i: image_loop(s, "image", port, d, tile(1024), {},
                                                 want_length=1024 * 1024 * 2)),
        ("slow", 10, lambda s, d, i: image_loop(s, "slow", port, d, tile(1024), {},
                                                rate=512 * 1024)),
        ("idle", 30, lambda s, d, i: idle_client(s, port, d)),
        ("leave", 20, lambda s, d, i: leaving_client(s, port, d, tile(1024), {}, i)),
    ]


# Alpaca: members a program polls, the image in both forms, slowly, and left half-read.

ALPACA_MEMBERS = ["camerastate", "ccdtemperature", "imageready", "percentcompleted", "connected",
                  "cameraxsize", "gain", "coolerpower"]


def alpaca_target(member, client, n):
    return f"/api/v1/camera/0/{member}?ClientID={client + 1}&ClientTransactionID={n + 1}"


def alpaca_kinds(args, world):
    port = world.port
    image = {"Accept": "application/imagebytes"}

    def image_target():
        return alpaca_target("imagearray", 900, 0)
    return [
        ("state", 120, lambda s, d, i: keepalive_loop(
            s, "state", port, d,
            lambda n: ("GET", alpaca_target(ALPACA_MEMBERS[(n + i) % len(ALPACA_MEMBERS)], i,
                                            n)), 0.05)),
        ("image", 20, lambda s, d, i: image_loop(s, "image", port, d, image_target, image)),
        ("slow", 10, lambda s, d, i: image_loop(s, "slow", port, d, image_target, image,
                                                rate=8 << 20)),
        ("idle", 30, lambda s, d, i: idle_client(s, port, d)),
        ("leave", 20, lambda s, d, i: leaving_client(s, port, d, image_target, image, i)),
    ]


class Capture:
    """The camera's own work during the load: the view's stream (its counts, and a page that
    takes every message), or Alpaca exposures one after another, each image fetched whole."""

    def __init__(self, server, port, world=None):
        self.server, self.port, self.world = server, port, world
        self.thread = None
        self.figures = {"asked": 0, "came": 0, "problems": []}
        self.stop = threading.Event()
        self.connection = None
        self.refused = 0

    def begin(self, seconds):
        """Readies the camera's side and starts it; the load's deadline counts from here."""
        if self.server == "view":
            self.before = view_state(self.port)
            work = self.page
        else:
            self.connect()
            work = self.expose
        deadline = time.monotonic() + seconds
        self.thread = threading.Thread(target=work, args=(deadline,), daemon=True)
        self.thread.start()
        return deadline

    def end(self, exited_early):
        self.stop.set()
        self.thread.join(REQUEST_TIMEOUT_S + 30)
        if self.thread.is_alive():
            self.figures["problems"].append("the capture's client never returned")
        if exited_early:
            return self.figures
        if self.server == "view":
            after = view_state(self.port)["stream"]
            before = self.before["stream"]
            counts = {k: after[k] - before[k] for k in
                      ("frames_completed", "frames_broken", "datagrams_dropped",
                       "datagrams_missing")}
            self.figures.update(counts, fps=after["fps"])
            if counts["frames_completed"] == 0:
                self.figures["problems"].append("the stream took no frame")
            for key in ("frames_broken", "datagrams_dropped", "datagrams_missing"):
                if counts[key]:
                    self.figures["problems"].append(f"the stream counted {counts[key]} {key}")
        else:
            self.figures["refused"] = self.refused
        if self.server == "alpaca" and self.figures["came"] != self.figures["asked"]:
            self.figures["problems"].append(
                f"{self.figures['asked']} exposures asked for, {self.figures['came']} came")
        return self.figures

    # The view's page: every message over the WebSocket; the newest frame for the tiles.
    def page(self, deadline):
        previews = 0
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=REQUEST_TIMEOUT_S)
            key = base64.b64encode(os.urandom(16)).decode()
            sock.sendall((f"GET /live HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                          "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                          f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                         .encode())
            answer = b""
            while b"\r\n\r\n" not in answer:
                piece = sock.recv(1)
                if not piece:
                    raise ConnectionError("closed during the upgrade")
                answer += piece
            if b" 101 " not in answer.split(b"\r\n")[0]:
                raise ConnectionError(answer.split(b"\r\n")[0].decode(errors="replace"))
            # Read a byte at a time up to the upgrade's end, so nothing of the stream is pending.
            for opcode, payload in messages(sock, bytearray()):
                if opcode == 2 and payload[:4] == b"LVP1":
                    (length,) = struct.unpack("<I", payload[4:8])
                    self.world.latest_frame = json.loads(payload[8:8 + length])["frame"]
                    previews += 1
                if time.monotonic() > deadline:
                    break
            sock.close()
        except (OSError, ValueError) as error:
            self.figures["problems"].append(f"the page's WebSocket failed: {error}")
        self.figures["previews_seen_by_page"] = previews

    def alpaca(self, method, member, n, form=None, headers=None):
        """One Alpaca request on the capture's kept-alive connection, as a capture program
        polls; asked again after a refusal or a closed connection for up to the time-out."""
        ends = time.monotonic() + REQUEST_TIMEOUT_S
        while time.monotonic() < ends:
            body = urllib.parse.urlencode(dict(form, ClientID=1000, ClientTransactionID=n)) \
                if form else None
            target = f"/api/v1/camera/0/{member}" if form else alpaca_target(member, 999, n)
            head = dict(headers or {})
            if body:
                head["Content-Type"] = "application/x-www-form-urlencoded"
            try:
                if self.connection is None:
                    self.connection = http.client.HTTPConnection("127.0.0.1", self.port,
                                                                 timeout=REQUEST_TIMEOUT_S)
                self.connection.request(method, target, body=body, headers=head)
                response = self.connection.getresponse()
                if member == "imagearray" and response.status == 200:
                    return response.status, read_body(response)
                data = response.read()
                if response.status != 503:
                    return response.status, data
                self.refused += 1
            except (OSError, http.client.HTTPException) as error:
                lost = self.figures.setdefault("connection_lost", [])
                if len(lost) < 10:
                    lost.append(f"{member}: {type(error).__name__}: {error}")
            self.connection.close()
            self.connection = None
            time.sleep(REFUSED_PAUSE_S)
        return 503, b""

    def connect(self):
        status, data = self.alpaca("PUT", "connected", 1, {"Connected": "True"})
        if status != 200 or json.loads(data).get("ErrorNumber"):
            raise SystemExit(f"cannot connect the camera: {status} {data[:300]!r}")

    def expose(self, deadline):
        n = 10
        while time.monotonic() < deadline and not self.figures["problems"]:
            n += 1
            status, data = self.alpaca("PUT", "startexposure", n,
                                       {"Duration": "0.001", "Light": "True"})
            if status != 200 or json.loads(data).get("ErrorNumber"):
                self.figures["problems"].append(f"startexposure: {status} {data[:200]!r}")
                break
            self.figures["asked"] += 1
            began = time.monotonic()
            ready = False
            while not ready and time.monotonic() - began < 30:
                n += 1
                status, data = self.alpaca("GET", "imageready", n)
                ready = status == 200 and json.loads(data).get("Value") is True
                if not ready:
                    time.sleep(0.05)
            if not ready:
                self.figures["problems"].append("an exposure was not ready within 30 s")
                break
            n += 1
            status, data = self.alpaca("GET", "imagearray", n,
                                       headers={"Accept": "application/imagebytes"})
            if status == 200 and data == IMAGE_BYTES:
                self.figures["came"] += 1
            else:
                self.figures["problems"].append(f"an image came as {status}: {data!r:.200}")
                break


def view_state(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT_S)
    try:
        connection.request("GET", "/api/state")
        return json.loads(connection.getresponse().read())
    finally:
        connection.close()


def print_report(report):
    print(f"{report['server']}: {report['clients']} clients for {report['seconds']:.0f} s")
    print(f"  {'kind':<6} {'answered':>9} {'refused':>8} {'failed':>7} "
          f"{'p50 ms':>8} {'p90 ms':>8} {'p99 ms':>8} {'max ms':>8}")
    for kind, k in report["requests"].items():
        lat = k["latency_ms"]
        print(f"  {kind:<6} {k['answered']:>9} {k['refused']:>8} {k['failed']:>7} " +
              " ".join(f"{lat.get(p, float('nan')):>8}" for p in ("p50", "p90", "p99", "max")))
    for key, figures in report["process"].items():
        print(f"  server {key}: first {figures['first']}, most {figures['max']}, "
              f"last {figures['last']}")
    capture = {k: v for k, v in report["capture"].items() if k != "problems"}
    print(f"  capture: {capture}")
    print(f"  server exit status {report['server_exit']}")
