"""The live view and the Alpaca server with the camera gone away and back: unplugged (the
simulator's `fault unplug MS`: no reply, no pixel) or restarted (stopped and started again).
Each server must say the camera is away, keep serving what it can, connect again by itself,
restore what was set and serve the camera again, no restart of the server."""

import http.client
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import netns_world as h  # noqa: E402
from alpaca_cases import NOT_CONNECTED, _connect, _error, _expose, _server, in_namespace
from alpaca_client import Client
from netns_world import World  # noqa: E402
from tool_cases import SERIAL, _tool

AWAY_S = 6  # a restarted camera is stopped this long
VIEW_PORT = 18090
ALPACA_PORT = 11112
ERROR_STATE = 5


def _take_away(world, camera, how, while_away=lambda: None):
    """The camera away as `how` says, `while_away` run meanwhile (a restarted camera is started
    again only after it)."""
    if how.startswith("unplug"):
        camera.send(f"fault {how}\n".encode())
        camera.wait_for(rf"unplugged for {how.split()[1]} ms", 10)
        while_away()
        return
    stopped = time.monotonic()
    camera.stop()
    while_away()
    time.sleep(max(0.0, stopped + AWAY_S - time.monotonic()))  # the time the camera is away
    world.camera(options=("--serial", str(SERIAL + 1)) if how == "other serial" else ())


def _until(what, timeout, probe):
    """Polls `probe` until it gives something true, within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise h.CheckFailed(f"{what} not within {timeout} s")


# --- lunvex view ------------------------------------------------------------------------------

def _view_request(method, path, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", VIEW_PORT, timeout=60)
    try:
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def _view_state():
    status, body = _view_request("GET", "/api/state")
    h.check(status == 200, f"/api/state answered {status}")
    return json.loads(body)


# (name, view options, how the camera goes away, what is expected). Fast mode streams, normal
# mode starts every frame: both must stream again after the return.
VIEW_ROWS = [
    ("unplugged while streaming", ("--mode", "fast"), "unplug 9000", "back"),
    ("restarted between frames", ("--mode", "normal"), "restart", "back"),
    ("another camera after the restart", ("--mode", "fast"), "other serial", "refused"),
]


def _view_before(name):
    before = _until(f"{name}: previews", 60, lambda: (s := _view_state())["previews"] >= 2 and s)
    h.check(before["link"] == "connected" and before["away"] is None, f"{name}: {before}")
    status, body = _view_request("POST", "/api/control", "gain=12")
    h.check(status == 200, f"{name}: gain: {status} {body!r}")


def _view_while_away(name):
    away = _until(f"{name}: the camera shown away", 60,
                  lambda: (s := _view_state())["link"] == "away" and s)
    h.check(away["away"]["reason"] and away["away"]["refused"] is False, f"{name}: {away}")
    # The page is served; a control that needs the camera is refused in words, and the last
    # frame's tiles are gone with the connection.
    h.check(_view_request("GET", "/")[0] == 200, f"{name}: the page while away")
    status, body = _view_request("POST", "/api/control", "offset=20")
    h.check(status == 409 and b"is away" in body, f"{name}: a control while away: {status} {body!r}")
    status, _ = _view_request("GET", f"/api/tile?frame={away['previews']}&x=0&y=0&w=8&h=8")
    h.check(status == 410, f"{name}: a tile while away answered {status}")
    return away


def _view_back(name, away):
    back = _until(f"{name}: the camera back", 180,
                  lambda: (s := _view_state())["link"] == "back" and s)
    h.check(back["reconnects"] == 1 and back["last_away_s"] > 1 and back["serial"] == SERIAL,
            f"{name}: {back}")
    # The gain set before the loss is the camera's again, by its own account.
    h.check(abs(back["gain_db"] - 12) < 0.05, f"{name}: gain after: {back}")
    # And it streams again: new previews beyond those before, the counts going on.
    _until(f"{name}: previews after the return", 60,
           lambda: _view_state()["previews"] >= back["previews"] + 2)
    # The stream's counts go on from those before the loss (the figures come each second).
    _until(f"{name}: the counts going on", 30, lambda: _view_state()["stream"]["frames_completed"]
           >= away["stream"]["frames_completed"] + 2)


def _view_refused(name):
    refused = _until(f"{name}: the other camera refused", 180,
                     lambda: (s := _view_state())["away"] and s["away"]["refused"] and s)
    h.check(refused["link"] == "away" and refused["reconnects"] == 0 and
            f"has serial number {SERIAL + 1}, not {SERIAL}" in refused["away"]["last"],
            f"{name}: {refused}")


def view_camera_away(paths):
    for name, options, how, expected in VIEW_ROWS:
        with World(paths, "vaway") as world:
            camera = world.camera()
            view = _tool(world, paths, "view", "10.0.0.2", "--port", str(VIEW_PORT), "--start",
                         "-e", "0.2", *options, terminal=True)
            view.wait_for(r"live view of 10\.0\.0\.2", 60)
            in_namespace(world.net.host_ns, lambda: _view_before(name))
            _take_away(world, camera, how)
            away = in_namespace(world.net.host_ns, lambda: _view_while_away(name))
            if expected == "refused":
                in_namespace(world.net.host_ns, lambda: _view_refused(name))
                h.check("the view stays away" in view.output, f"{name}: {view.output[-2000:]}")
                continue
            in_namespace(world.net.host_ns, lambda: _view_back(name, away))
            h.check("camera 10.0.0.2 away: " in view.output and
                    "camera 10.0.0.2 back after " in view.output, f"{name}: {view.output[-2000:]}")


# --- lunvex alpaca ----------------------------------------------------------------------------

def _alpaca_while_away(client, name):
    """Members that need the camera answer not connected (HTTP 200), the server goes on."""
    h.check(client.value(0, "connected") is False, f"{name}: connected while away")
    h.check(client.value(0, "connecting") is True, f"{name}: connecting while away")
    for member in ("ccdtemperature", "gain", "cameraxsize"):
        reply = client.get(0, member)
        h.check(_error(reply) == NOT_CONNECTED and "away" in reply.json["ErrorMessage"],
                f"{name}: {member} while away: {reply.json}")
    reply = client.put(0, "startexposure", Duration=1, Light="true")
    h.check(_error(reply) == NOT_CONNECTED, f"{name}: startexposure while away: {reply.json}")


# (name, how the camera goes away, whether an exposure runs then).
ALPACA_ROWS = [
    ("unplugged mid-exposure", "unplug 12000", True),
    ("restarted while idle", "restart", False),
]


def alpaca_camera_away(paths):
    for name, how, exposing in ALPACA_ROWS:
        with World(paths, "aaway") as world:
            camera = world.camera()
            server = _server(world, paths, "10.0.0.2", "--port", str(ALPACA_PORT))
            client = Client("127.0.0.1", ALPACA_PORT)

            def before():
                _connect(client, 0)
                h.check(_error(client.put(0, "gain", Gain=100)) == 0, f"{name}: gain")
                if exposing:
                    h.check(_error(client.put(0, "startexposure", Duration=2, Light="true")) == 0,
                            f"{name}: startexposure")

            def away():
                if exposing:
                    # The exposure ends in the error state within its wait, not a hang.
                    _until(f"{name}: the error state", 60,
                           lambda: client.value(0, "camerastate") == ERROR_STATE)
                    h.check(client.value(0, "imageready") is False, f"{name}: an image")
                else:
                    # The first reading that meets the silence takes the camera away: a camera
                    # that restarted unseen answers again as if nothing happened.
                    _until(f"{name}: not connected", 60,
                           lambda: _error(client.get(0, "ccdtemperature")) == NOT_CONNECTED)
                _alpaca_while_away(client, name)

            def back():
                client.wait(lambda: client.value(0, "connected"), 180, f"{name}: back")
                h.check(client.value(0, "gain") == 100, f"{name}: the gain was not restored")
                _expose(client, 0, 0.5)
            in_namespace(world.net.host_ns, before)
            # A client that polls meets the silence while the camera is away.
            _take_away(world, camera, how, lambda: in_namespace(world.net.host_ns, away))
            in_namespace(world.net.host_ns, back)
            h.check("camera 10.0.0.2 away: " in server.output and
                    "camera 10.0.0.2 back after " in server.output,
                    f"{name}: {server.output[-2000:]}")
