"""Reboot, firmware upgrade, and in network namespaces of the test's own: discovery, the host
address from the route and the factory reset, which need the camera's factory addresses."""

import json
import os
import subprocess
import sys
import time
from pathlib import Path
from types import SimpleNamespace

import pytest

import lunvex

import netns_world  # the tests' world, on the path through conftest
from conftest import CAMSIM, LIBRARY, Simulator


def test_reboot_reconnects(camera):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    camera.capture()
    started = time.monotonic()
    camera.reboot()
    assert time.monotonic() - started >= 10
    assert camera.is_alive()
    frame = camera.capture()
    assert frame.slot == 0  # a new ring: its first frame goes to slot 0


def test_reboot_refused_while_views_are_held(camera):
    camera.set_exposure(exposure_s=0.1, mode="normal")
    view = camera.capture(copy=False)
    data = view.data
    with pytest.raises(BufferError, match="views are still referenced"):
        camera.reboot()
    assert view.valid() and data.any()


def test_firmware_upgrade(camera, tmp_path):
    image = tmp_path / "firmware.bin"
    image.write_bytes(bytes(range(256)) * 3)  # three chunks
    camera.upgrade_firmware(image)
    assert camera.is_alive()
    with pytest.raises(lunvex.LunvexError) as missing:
        camera.upgrade_firmware(tmp_path / "missing.bin")
    assert missing.value.code == -2 and missing.value.name in ("errno 2", "LUNVEX_ENOENT")
    (tmp_path / "empty.bin").write_bytes(b"")
    with pytest.raises(lunvex.InvalidArgumentError):
        camera.upgrade_firmware(tmp_path / "empty.bin")


def test_firmware_upgrade_the_camera_rejects(net, data_home, tmp_path):
    image = tmp_path / "firmware.bin"
    image.write_bytes(b"\x5a" * 700)
    sim = Simulator(net.camera, net.host, "--fault", "firmware-error")
    try:
        with lunvex.Camera(net.camera, net.host) as cam:
            with pytest.raises(lunvex.CameraIOError) as rejected:
                cam.upgrade_firmware(image)
            assert rejected.value.code == -5
    finally:
        sim.stop()


IN_HOST = """
import json, sys, lunvex
found = lunvex.discover()
with lunvex.Camera("10.0.0.2") as cam:
    host = cam.host_ip
    cam.set_camera_ip("10.0.0.9")
    cam.factory_reset()
    after = cam.properties
    print(json.dumps({"found": [[c.camera_ip, c.host_ip] for c in found], "host": host,
                      "alive": cam.is_alive(), "stored": [after.camera_ip, after.host_ip]}))
"""


@pytest.fixture
def world():
    """The test world of every test (tests/support/netns_world.py): a host namespace and a
    camera namespace on a veth link, the camera at the factory address 10.0.0.2."""
    if os.geteuid() != 0:
        pytest.skip("network namespaces need root")
    netns_world.sweep_stale_leftovers()
    with netns_world.World(SimpleNamespace(camsim=CAMSIM), "py") as made:
        yield made


def _in_host(world, code, timeout, **env):
    """Python code run in the world's host namespace with this build's package."""
    env = dict(os.environ, LUNVEX_LIBRARY=LIBRARY,
               PYTHONPATH=str(Path(lunvex.__file__).parents[1]), **env)
    return subprocess.run(["ip", "netns", "exec", world.net.host_ns, sys.executable, "-c", code],
                          capture_output=True, text=True, timeout=timeout, env=env)


def test_discovery_route_and_factory_reset(world, tmp_path):
    if not CAMSIM or not os.path.exists(CAMSIM):
        pytest.skip("lunvex-camsim not found: set LUNVEX_BUILD or LUNVEX_CAMSIM")
    world.camera()
    result = _in_host(world, IN_HOST, 180, XDG_DATA_HOME=str(tmp_path))
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout.splitlines()[-1])
    assert report == {"found": [["10.0.0.2", "10.0.0.3"]], "host": "10.0.0.3",
                      "alive": True, "stored": ["10.0.0.2", "10.0.0.3"]}


def test_discovery_without_cameras_in_an_empty_namespace(world):
    code = ("import lunvex\ntry:\n    print(lunvex.discover())\n"
            "except lunvex.LunvexError as e:\n    print(e.code)")
    result = _in_host(world, code, 60)
    # the host side has no neighbours at all: the table is empty, which the library reports
    assert result.stdout.strip() == "-5", result.stderr


def test_the_example_captures_and_saves_fits(simulator, tmp_path):
    fits = pytest.importorskip("astropy.io.fits")
    example = Path(lunvex.__file__).parents[1] / "examples" / "capture_to_fits.py"
    env = dict(os.environ, PYTHONPATH=str(Path(lunvex.__file__).parents[1]))
    result = subprocess.run([sys.executable, str(example), simulator.camera_ip, "--host-ip",
                             simulator.host_ip, "--frames", "2", "--out", str(tmp_path / "out")],
                            capture_output=True, text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stderr
    assert "camera 610042" in result.stdout and result.stdout.count(" mean ") == 2
    saved = sorted((tmp_path / "out").iterdir())
    assert [p.name for p in saved] == ["frame_0001.fits", "frame_0002.fits"]
    with fits.open(saved[1]) as hdus:
        assert hdus[0].header["FRAMENUM"] == 2 and hdus[0].data.shape == (6380, 9576)
