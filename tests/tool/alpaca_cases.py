"""Cases of `lunvex alpaca` written from the Alpaca standard, with the tests' own client
(alpaca_client.py) against lunvex-camsim: every member's value or error, transaction ids,
parameter names in any case, malformed requests, the exposure state machine, subframe and
temperature limits, ImageBytes field by field and its array order against the simulator's
pattern, the JSON image of a subframe, a client leaving mid-image, two cameras, the setup page,
basic authentication, and discovery in a namespace of the case's own holding only lo."""

import ctypes
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import netns_world as h  # noqa: E402
from alpaca_client import Client, discover, read_header  # noqa: E402
from tool_cases import _tool, runtime_folder  # noqa: E402,F401
from netns_world import World  # noqa: E402

WIDTH, HEIGHT = 9576, 6380
SERIAL = 610042
PORT = 11111
CLONE_NEWNET = 0x40000000
NOT_IMPLEMENTED, INVALID_VALUE, VALUE_NOT_SET, NOT_CONNECTED, INVALID_OPERATION = (
    0x400, 0x401, 0x402, 0x407, 0x40B)


def in_namespace(namespace, work):
    """Runs `work` on a thread that has entered `namespace`'s network: its sockets are made
    there, the rest of the test stays where it is."""
    outcome = {}

    def run():
        libc = ctypes.CDLL(None, use_errno=True)
        fd = os.open(f"/run/netns/{namespace}", os.O_RDONLY)
        try:
            if libc.setns(fd, CLONE_NEWNET) != 0:
                outcome["error"] = OSError(ctypes.get_errno(), "setns")
                return
        finally:
            os.close(fd)
        try:
            outcome["value"] = work()
        except BaseException as error:  # noqa: BLE001 - handed to the caller's thread
            outcome["error"] = error
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("value")


def _server(world, paths, *args):
    process = _tool(world, paths, "alpaca", *args, terminal=True)
    process.wait_for(r"Alpaca server on http://", 60)
    return process


def _error(reply):
    h.check(reply.status == 200, f"HTTP {reply.status}: {reply.body[:200]!r}")
    return reply.json["ErrorNumber"]


def _connect(client, device):
    h.check(_error(client.put(device, "connect")) == 0, "connect")
    client.wait(lambda: client.value(device, "connected"), 60, f"device {device} connected")
    h.check(client.value(device, "connecting") is False, "connecting after the connect")


def _values(client):
    """Every member's value or error with the camera connected."""
    expected = {"cameraxsize": WIDTH, "cameraysize": HEIGHT, "maxadu": 65535, "sensortype": 0,
                "binx": 1, "biny": 1, "maxbinx": 1, "maxbiny": 1, "canasymmetricbin": False,
                "canabortexposure": True, "canstopexposure": False, "canfastreadout": True,
                "cangetcoolerpower": True, "canpulseguide": False, "cansetccdtemperature": True,
                "hasshutter": False, "gainmin": 0, "gainmax": 360, "offsetmin": 0,
                "offsetmax": 4095, "exposuremin": 0.001, "exposuremax": 86400.0,
                "exposureresolution": 0.001, "readoutmodes": ["Normal", "Fast"],
                "readoutmode": 0, "fastreadout": False, "interfaceversion": 4,
                "startx": 0, "starty": 0, "numx": WIDTH, "numy": HEIGHT, "camerastate": 0,
                "imageready": False, "connected": True, "sensorname": "",
                "supportedactions": ["TimedStart", "TriggerStart", "ImmediateStart"],
                "pixelsizex": 3.76, "pixelsizey": 3.76}
    for member, want in expected.items():
        got = client.value(0, member)
        h.check(got == want, f"{member}: {got!r}, want {want!r}")
    for member in ("bayeroffsetx", "bayeroffsety", "gains", "offsets", "heatsinktemperature",
                   "electronsperadu", "fullwellcapacity", "ispulseguiding", "imagearrayvariant",
                   "subexposureduration"):
        h.check(_error(client.get(0, member)) == NOT_IMPLEMENTED, f"{member} is not 0x400")
    for member in ("lastexposureduration", "lastexposurestarttime"):
        h.check(_error(client.get(0, member)) == VALUE_NOT_SET, f"{member} before an exposure")
    h.check(_error(client.put(0, "pulseguide", Direction=0, Duration=10)) == NOT_IMPLEMENTED,
            "pulseguide")
    h.check(-60 < client.value(0, "ccdtemperature") < 60, "ccdtemperature")
    h.check(0 <= client.value(0, "coolerpower") <= 100, "coolerpower")
    for text in ("description", "driverinfo", "driverversion", "name"):
        h.check(isinstance(client.value(0, text), str) and client.value(0, text), text)
    state = {entry["Name"]: entry["Value"] for entry in client.value(0, "devicestate")}
    h.check(state.get("CameraState") == 0 and "CCDTemperature" in state, f"devicestate {state}")


def _settings(client):
    """Gain, offset, readout mode, subframe and temperature: taken, and refused with 0x401
    beyond their limits."""
    refused = [("gain", {"Gain": 361}), ("gain", {"Gain": -1}), ("offset", {"Offset": 4096}),
               ("readoutmode", {"ReadoutMode": 2}), ("binx", {"BinX": 2}),
               ("numx", {"NumX": 0}), ("numx", {"NumX": WIDTH + 1}),
               ("startx", {"StartX": WIDTH}), ("starty", {"StartY": -1}),
               ("numy", {"NumY": HEIGHT + 1}),
               ("setccdtemperature", {"SetCCDTemperature": -274}),
               ("setccdtemperature", {"SetCCDTemperature": 101}),
               ("setccdtemperature", {"SetCCDTemperature": -25}),
               ("setccdtemperature", {"SetCCDTemperature": 21})]
    for member, params in refused:
        h.check(_error(client.put(0, member, **params)) == INVALID_VALUE,
                f"{member} {params} is not refused with 0x401")
    h.check(_error(client.get(0, "setccdtemperature")) == VALUE_NOT_SET, "no set point yet")
    for member, params, want in [("gain", {"Gain": 100}, 100), ("offset", {"Offset": 120}, 120),
                                 ("setccdtemperature", {"SetCCDTemperature": -5}, -5.0)]:
        h.check(_error(client.put(0, member, **params)) == 0, f"{member} {params}")
        h.check(client.value(0, member) == want, f"{member}: {client.value(0, member)}")
    h.check(_error(client.put(0, "cooleron", CoolerOn="true")) == 0, "cooleron")
    h.check(client.value(0, "cooleron") is True, "cooleron after switching on")
    h.check(_error(client.put(0, "cooleron", CoolerOn="false")) == 0, "cooleron off")
    # A subframe that reaches past the sensor is refused when the exposure starts.
    client.put(0, "startx", StartX=9000)
    client.put(0, "numx", NumX=1000)
    h.check(_error(client.put(0, "startexposure", Duration=0.1, Light="true")) == INVALID_VALUE,
            "a subframe past the sensor's edge")
    client.put(0, "startx", StartX=0)
    client.put(0, "numx", NumX=WIDTH)


def _requests(client):
    """Transaction ids echoed and counted, names in any case, HTTP 400 for malformed ones."""
    reply = client.request("GET", "/api/v1/camera/0/name",
                           {"clientid": 1, "CLIENTTRANSACTIONID": 77})
    first = reply.json
    h.check(first["ClientTransactionID"] == 77 and first["ErrorNumber"] == 0, f"{first}")
    second = client.request("GET", "/api/v1/camera/0/name").json
    h.check(second["ClientTransactionID"] == 0, f"no id answers 0: {second}")
    h.check(second["ServerTransactionID"] > first["ServerTransactionID"], "server ids count up")
    reply = client.request("PUT", "/api/v1/camera/0/gain", {"gAiN": 50, "ClientTransactionID": 9})
    h.check(reply.json["ErrorNumber"] == 0 and client.value(0, "gain") == 50, "gAiN")
    malformed = [("GET", "/api/v1/camera/7/name", {}), ("GET", "/api/v1/telescope/0/name", {}),
                 ("GET", "/api/v1/camera/0/nosuchmember", {}),
                 ("GET", "/api/v1/Camera/0/name", {}), ("GET", "/api/v1/camera/00/name", {}),
                 ("GET", "/api/v1/camera/-1/name", {}),
                 ("GET", "/api/v1/camera/0/name", {"ClientTransactionID": "abc"}),
                 ("PUT", "/api/v1/camera/0/startexposure", {"Light": "true"}),
                 ("PUT", "/api/v1/camera/0/startexposure", {"Duration": "x", "Light": "true"}),
                 ("PUT", "/api/v1/camera/0/startexposure", {"Duration": 1, "Light": "maybe"}),
                 ("PUT", "/api/v1/camera/0/gain", {"Gain": "1.5"}),
                 ("PUT", "/api/v1/camera/0/startexposure", None),
                 ("GET", "/api/v1/camera/0/startexposure", {}),
                 ("PUT", "/api/v1/camera/0/cameraxsize", {})]
    for method, path, params in malformed:
        reply = client.request(method, path, params)
        h.check(reply.status == 400, f"{method} {path} {params}: HTTP {reply.status}")
    reply = client.request("PUT", "/api/v1/camera/0/gain",
                           raw_body=b"Gain=1&Gain=2", headers={"Content-Type":
                                                             "application/x-www-form-urlencoded"})
    h.check(reply.status == 400, f"a repeated parameter: {reply.status}")
    reply = client.request("PUT", "/api/v1/camera/0/gain", raw_body=b"Gain=" + b"1" * 20000,
                           headers={"Content-Type": "application/x-www-form-urlencoded"})
    h.check(reply.status == 413, f"a huge body: {reply.status}")
    reply = client.request("GET", "/nowhere")
    h.check(reply.status == 404, f"an unknown path: {reply.status}")
    reply = client.request("GET", "/api/v1/camera/0/name", headers={"Host": "evil.example"})
    h.check(reply.status == 403, f"a foreign Host: {reply.status}")


def _management(client, devices):
    h.check(client.request("GET", "/management/apiversions").json["Value"] == [1], "apiversions")
    description = client.request("GET", "/management/v1/description").json["Value"]
    h.check(description["ServerName"] == "lunvex alpaca", f"{description}")
    listed = client.request("GET", "/management/v1/configureddevices").json["Value"]
    h.check([d["DeviceNumber"] for d in listed] == list(range(devices)) and
            all(d["DeviceType"] == "Camera" for d in listed), f"{listed}")
    ids = [d["UniqueID"] for d in listed]
    h.check(len(set(ids)) == devices and all(re.fullmatch(r"[0-9a-f-]{36}", i) for i in ids),
            f"UniqueIDs {ids}")
    return ids


def _expose(client, device, seconds):
    """startexposure returns at once; the states run exposing, reading/download, idle; the
    image is never ready before the exposure time."""
    began = time.monotonic()
    reply = client.put(device, "startexposure", Duration=seconds, Light="true")
    h.check(_error(reply) == 0, f"startexposure: {reply.json}")
    h.check(time.monotonic() - began < seconds, "startexposure waited for the exposure")
    states = set()
    deadline = began + seconds + 60
    while not client.value(device, "imageready"):
        states.add(client.value(device, "camerastate"))
        h.check(time.monotonic() < deadline, f"no image; states {states}")
        time.sleep(0.05)
    h.check(time.monotonic() - began >= seconds, "imageready before the exposure time passed")
    h.check(2 in states and states <= {2, 3, 4}, f"states seen while exposing: {states}")
    h.check(client.value(device, "camerastate") == 0, "idle after the exposure")
    h.check(client.value(device, "percentcompleted") == 100, "percentcompleted after")
    h.check(client.value(device, "lastexposureduration") == seconds, "lastexposureduration")
    start = client.value(device, "lastexposurestarttime")
    h.check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}", start), f"start {start}")


def _image_bytes(client, paths):
    """The ImageBytes header field by field, and the array order against the simulator's
    pattern: the frame number stamped in pixels (0..7, 0) sits at x * NumY; the whole frame,
    turned back, is the simulator's frame byte for byte."""
    reply, header = client.image_bytes(0)
    h.check(reply.status == 200 and reply.headers["Content-Type"] == "application/imagebytes",
            f"{reply.status} {reply.headers['Content-Type']}")
    h.check(header == {"metadata_version": 1, "error": 0,
                       "client_transaction": client.transaction,
                       "server_transaction": header["server_transaction"], "data_start": 44,
                       "image_type": 2, "transmission_type": 8, "rank": 2, "dim1": WIDTH,
                       "dim2": HEIGHT, "dim3": 0}, f"header {header}")
    h.check(len(reply.body) == 44 + WIDTH * HEIGHT * 2 == 122189804, f"{len(reply.body)} bytes")
    import numpy  # Debian's, for turning 61 million values back in one step
    pixels = numpy.frombuffer(reply.body, dtype="<u2", offset=44).reshape(WIDTH, HEIGHT)
    stamp = [int(pixels[x, 0]) for x in range(8)]
    h.check(all(stamp[i] ^ stamp[i + 4] == 0xFFFF for i in range(4)), f"stamp {stamp}")
    rows = numpy.ascontiguousarray(pixels.T).tobytes()
    check = subprocess.run([paths.frame_check], input=rows, capture_output=True, timeout=120)
    h.check(check.returncode == 0, f"frame check: {check.stdout!r}")
    return stamp


def _json_subframe(client):
    """The JSON image of a small subframe: Type 2, Rank 2, Value[x][y], the stamp's pixels in
    the first row."""
    for member, params in (("startx", {"StartX": 0}), ("starty", {"StartY": 0}),
                           ("numx", {"NumX": 8}), ("numy", {"NumY": 3})):
        h.check(_error(client.put(0, member, **params)) == 0, member)
    _expose(client, 0, 0.2)
    reply = client.get(0, "imagearray")
    body = reply.json
    h.check(reply.headers["Content-Type"] == "application/json" and body["Type"] == 2 and
            body["Rank"] == 2 and body["ErrorNumber"] == 0 and
            body["ClientTransactionID"] == client.transaction, f"{str(body)[:200]}")
    value = body["Value"]
    h.check(len(value) == 8 and all(len(column) == 3 for column in value), f"shape {value}")
    h.check(all(value[i][0] ^ value[i + 4][0] == 0xFFFF for i in range(4)), f"stamp {value}")
    reply, header = client.image_bytes(0)
    h.check(header["dim1"] == 8 and header["dim2"] == 3 and len(reply.body) == 44 + 48,
            f"subframe ImageBytes {header}")
    for member, params in (("numx", {"NumX": WIDTH}), ("numy", {"NumY": HEIGHT})):
        client.put(0, member, **params)


def _abort_and_stop(client):
    for method in ("abortexposure", "stopexposure"):
        h.check(_error(client.put(0, "startexposure", Duration=3, Light="true")) == 0, method)
        h.check(_error(client.put(0, "startexposure", Duration=3, Light="true")) ==
                INVALID_OPERATION, "a second start while exposing")
        h.check(_error(client.put(0, method)) == 0, method)
        h.check(client.value(0, "camerastate") == 0 and not client.value(0, "imageready"),
                f"after {method}")
        # The camera's stop and the frame wait wind down; then a start is taken again.
        client.wait(lambda: _error(client.put(0, "startexposure", Duration=0.1,
                                              Light="true")) == 0, 60, f"a start after {method}")
        client.wait(lambda: client.value(0, "imageready"), 60, "the image after")


def _leaving_client(client):
    """A client that leaves mid-image leaves the server serving."""
    with socket.create_connection((client.host, client.port), timeout=30) as sock:
        sock.sendall(b"GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"Accept: application/imagebytes\r\n\r\n")
        got = 0
        while got < 1 << 20:
            got += len(sock.recv(65536))
    h.check(client.value(0, "name").startswith("Lunvex"), "the server after a client left")


def _setup_page(client):
    page = client.request("GET", "/setup").body.decode()
    for text in ("10.0.0.2", "10.0.0.3", str(SERIAL), "connected"):
        h.check(text in page, f"{text} not on the setup page:\n{page}")
    reply = client.request("GET", "/setup/v1/camera/0/setup")
    h.check(reply.status == 200 and "10.0.0.2" in reply.body.decode(), "the device's page")
    h.check(client.request("GET", "/setup/v1/camera/3/setup").status == 404, "no device 3")


def alpaca_device(paths):
    with World(paths, "alpaca1") as world:
        world.camera()
        server = _server(world, paths, "10.0.0.2", "--port", str(PORT), "--pixel-size", "3.76")
        client = Client("127.0.0.1", PORT)

        def work():
            h.check(_error(client.get(0, "camerastate")) == NOT_CONNECTED, "before a connect")
            h.check(client.value(0, "connected") is False, "connected before")
            ids = _management(client, 1)
            _connect(client, 0)
            h.check(_management(client, 1) == ids, "the UniqueID changed with the connect")
            _values(client)
            _settings(client)
            _requests(client)
            _expose(client, 0, 1.0)
            _image_bytes(client, paths)
            _json_subframe(client)
            _abort_and_stop(client)
            _leaving_client(client)
            _setup_page(client)
            h.check(_error(client.put(0, "disconnect")) == 0, "disconnect")
            client.wait(lambda: not client.value(0, "connected") and
                        not client.value(0, "connecting"), 60, "disconnected")
        in_namespace(world.net.host_ns, work)
        h.check("10.0.0.2" in server.output, server.output)


def alpaca_two_cameras(paths):
    """Two cameras as devices 0 and 1, each exposing, with UniqueIDs of their own."""
    with World(paths, "alpaca2", cameras=2) as world:
        world.camera(0)
        world.camera(1, options=("--serial", str(SERIAL + 1)))
        _server(world, paths, "10.0.0.2", "10.0.1.2@10.0.1.3", "--port", str(PORT))
        client = Client("127.0.0.1", PORT)

        def work():
            _management(client, 2)
            for device in (0, 1):
                _connect(client, device)
            for device in (0, 1):
                client.put(device, "numx", NumX=16)
                client.put(device, "numy", NumY=4)
                _expose(client, device, 0.2)
            h.check(client.get(2, "name").status == 400, "device 2 is unknown")
        in_namespace(world.net.host_ns, work)


def alpaca_access(paths):
    """Basic authentication with the password from the environment; discovery in a namespace
    of the case's own that holds only lo: the datagram in, the port out, nothing else
    answered, and answers rate-limited. No camera is connected."""
    namespace = f"{h.PREFIX}-{os.getpid()}-alpaca-lo"
    subprocess.run(["ip", "netns", "add", namespace], check=True)
    process = None
    try:
        subprocess.run(["ip", "-n", namespace, "link", "set", "lo", "up"], check=True)
        env = dict(os.environ, LUNVEX_ALPACA_PASSWORD="se cret")
        process = h.Process(namespace, [paths.lunvex, "alpaca", str(SERIAL), "--listen",
                                        "0.0.0.0", "--port", str(PORT), "--discovery-port",
                                        "32227", "--user", "observer"], env=env)
        process.wait_for(r"Alpaca discovery on UDP port 32227", 60)

        def work():
            client = Client("127.0.0.1", PORT)
            h.check(client.request("GET", "/management/apiversions").status == 401,
                    "no credentials")
            good = {"Authorization": "Basic b2JzZXJ2ZXI6c2UgY3JldA=="}  # observer:se cret
            h.check(client.request("GET", "/management/apiversions", headers=good).status == 200,
                    "the right credentials")
            answers = discover(32227)
            h.check(len(answers) == 1 and json.loads(answers[0][0]) == {"AlpacaPort": PORT},
                    f"discovery: {answers}")
            for junk in (b"alpacadiscovery2", b"alpacadiscovery1\n", b"", b"x" * 1000):
                h.check(discover(32227, payload=junk, timeout=0.5) == [], f"answered {junk!r}")
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
                sock.settimeout(1.0)
                for _ in range(200):
                    sock.sendto(b"alpacadiscovery1", ("127.0.0.1", 32227))
                count = 0
                try:
                    while True:
                        sock.recvfrom(100)
                        count += 1
                except socket.timeout:
                    pass
            h.check(0 < count <= 25, f"{count} answers to 200 datagrams at once")
        in_namespace(namespace, work)
        h.check("Alpaca discovery on UDP port 32227" in process.output, process.output)
    finally:
        if process:
            process.stop()
        subprocess.run(["ip", "netns", "del", namespace], check=False)
