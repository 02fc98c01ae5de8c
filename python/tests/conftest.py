"""Fixtures: the built library, lunvex-camsim on loopback addresses of the test's own, and a
data home of its own for the setup file the library writes at every connect.

The build folder comes from $LUNVEX_BUILD (or the paths one by one from $LUNVEX_LIBRARY,
$LUNVEX_CAMSIM, $LUNVEX_FRAME_CHECK, $LUNVEX_PYTHON_TREE and $LUNVEX_EXPOSURE_PROBE). At most
one Camera is connected at a time: each holds a 1.95 GB frame ring.
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
# The test world of every test folder: network namespaces, veth links, the simulator in them.
sys.path.insert(0, str(HERE.parents[1] / "tests" / "support"))

BUILD = os.environ.get("LUNVEX_BUILD")


def _built(variable, relative):
    if os.environ.get(variable):
        return os.environ[variable]
    if BUILD:
        return str(Path(BUILD) / relative)
    return None


LIBRARY = _built("LUNVEX_LIBRARY", "LunvexClient/libLunvexClient.so.2")
CAMSIM = _built("LUNVEX_CAMSIM", "simulator/lunvex-camsim")
FRAME_CHECK = _built("LUNVEX_FRAME_CHECK", "tests/frame_check")
# The build's copy of the package with its library inside (cmake/LunvexPythonTree.cmake).
PYTHON_TREE = _built("LUNVEX_PYTHON_TREE", "python")
EXPOSURE_PROBE = _built("LUNVEX_EXPOSURE_PROBE", "tests/common/exposure_rule_probe")
if LIBRARY:
    os.environ["LUNVEX_LIBRARY"] = LIBRARY

import lunvex  # noqa: E402  (after the library's path is known)
import rig  # noqa: E402
from rig import NetBlock  # noqa: E402,F401


class Simulator(rig.Simulator):
    """lunvex-camsim of this build."""

    def __init__(self, camera_ip, host_ip, *options):
        if not CAMSIM or not os.path.exists(CAMSIM):
            pytest.skip("lunvex-camsim not found: set LUNVEX_BUILD or LUNVEX_CAMSIM")
        super().__init__(CAMSIM, camera_ip, host_ip, *options)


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
