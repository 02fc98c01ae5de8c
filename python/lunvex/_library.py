"""Finding and loading libLunvexClient, and the C signatures of its exports."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import List, Optional

from . import _records as r

ENVIRONMENT_VARIABLE = "LUNVEX_LIBRARY"

if sys.platform == "win32":
    _FILE_NAMES = ["LunvexClient.dll"]
elif sys.platform == "darwin":
    _FILE_NAMES = ["libLunvexClient.2.dylib", "libLunvexClient.dylib"]
else:
    # The SONAME first: a program built for major version 2 needs that one, not whatever the
    # development link points at.
    _FILE_NAMES = ["libLunvexClient.so.2", "libLunvexClient.so"]


class LibraryNotFoundError(OSError):
    """No libLunvexClient could be loaded; the message lists every place that was tried."""


_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def candidates(path: Optional[str] = None) -> List[str]:
    """The places tried, in order: `path`, $LUNVEX_LIBRARY, the package's own folder, the
    library folders of the prefix the package is installed in, the build folder beside the
    source tree the package runs from, then the names the system's loader resolves through its
    library path."""
    places: List[str] = []
    for given in (path, os.environ.get(ENVIRONMENT_VARIABLE)):
        if given:
            places.append(str(given))
    here = Path(__file__).resolve().parent
    for folder in [here, *prefix_library_folders(here), *build_tree_folders(here)]:
        places += [str(folder / name) for name in _FILE_NAMES]
    places += _FILE_NAMES
    found = ctypes.util.find_library("LunvexClient")
    if found and found not in places:
        places.append(found)
    return places


def _multiarch() -> Optional[str]:
    # Debian's Python knows its multiarch triplet (x86_64-linux-gnu); others may not.
    return sysconfig.get_config_var("MULTIARCH") or getattr(sys.implementation, "_multiarch",
                                                            None)


def prefix_library_folders(package: Path) -> List[Path]:
    """The library folders of the prefix that holds `package`, when it lies where the SDK's
    install and the Debian package put it (PREFIX/lib/python3/dist-packages/lunvex) or where
    pip puts it in a virtual environment (PREFIX/lib/python3.X/site-packages/lunvex). A prefix
    outside the loader's path, or whose loader cache was not refreshed, is found this way
    without LD_LIBRARY_PATH. The multiarch folder comes first, as the system's loader has it."""
    packages, version, lib = package.parent, package.parent.parent, package.parent.parent.parent
    if packages.name not in ("dist-packages", "site-packages") or \
            not version.name.startswith("python3") or lib.name != "lib":
        return []
    triplet = _multiarch()
    return ([lib / triplet] if triplet else []) + [lib]


def build_tree_folders(package: Path) -> List[Path]:
    """The library of the build folder `build` beside the source tree (as the build commands of
    docs/building.md make it) when the package runs from that tree (PYTHONPATH=python)."""
    source = package.parent.parent
    if package.parent.name != "python" or \
            not (source / "LunvexClient" / "include" / "LunvexClient.h").is_file():
        return []
    return [source / "build" / "LunvexClient"]


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library once per process and returns it. A later call with another `path`
    gets the library already loaded: one process uses one library."""
    global _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        tried = []
        for place in candidates(path):
            # A path given by the user or found in the package folder must exist as such; a bare
            # name goes to the system loader, which searches its own path.
            if os.sep in place and not os.path.exists(place):
                tried.append(f"{place} (no such file)")
                continue
            try:
                # CDLL, not PyDLL: every call releases the interpreter lock while it runs, so
                # that other Python threads go on while a frame wait blocks.
                library = ctypes.CDLL(place)
            except OSError as error:
                tried.append(f"{place} ({error})")
                continue
            _declare(library)
            _loaded = library
            return library
        raise LibraryNotFoundError(
            "libLunvexClient could not be loaded; tried, in order:\n  " + "\n  ".join(tried) +
            f"\nGive its path to lunvex.load_library(), set {ENVIRONMENT_VARIABLE}, or install "
            "the SDK's library where the system's loader finds it.")


_i32 = ctypes.c_int32
_handle = ctypes.c_void_p
_SIGNATURES = {
    "lunvex_camera_create": (_handle, []),
    "lunvex_camera_destroy": (None, [_handle]),
    "lunvex_client_get_version": (_i32, [ctypes.c_char_p, ctypes.c_size_t]),
    "lunvex_camera_connect": (_i32, [_handle, ctypes.c_char_p, ctypes.c_char_p]),
    "lunvex_camera_disconnect": (_i32, [_handle]),
    "is_lunvex_camera_connected": (ctypes.c_bool, [_handle]),
    "lunvex_camera_get_firmware_version": (_i32, [_handle, ctypes.POINTER(r.VersionInfo)]),
    "lunvex_camera_read_frame_ready_event": (_i32, [_handle, ctypes.POINTER(r.FrameInfo)]),
    "lunvex_camera_get_frame_data": (_i32, [_handle, ctypes.POINTER(r.FrameInfo),
                                            ctypes.POINTER(ctypes.POINTER(ctypes.c_uint16)),
                                            ctypes.POINTER(ctypes.c_size_t)]),
    "lunvex_camera_get_properties": (_i32, [_handle, ctypes.POINTER(r.CameraProperties)]),
    "lunvex_camera_get_exposure_config": (_i32, [_handle, ctypes.POINTER(r.ExposureRecord)]),
    "lunvex_camera_set_exposure": (_i32, [_handle, ctypes.c_uint32, ctypes.c_double,
                                          ctypes.c_double]),
    "lunvex_camera_set_gain": (_i32, [_handle, ctypes.c_uint16]),
    "lunvex_camera_set_offset": (_i32, [_handle, ctypes.c_uint16]),
    "lunvex_camera_start_exposure": (_i32, [_handle]),
    "lunvex_camera_stop_exposure": (_i32, [_handle]),
    "lunvex_camera_arm_single_electrical_trigger": (_i32, [_handle]),
    "lunvex_camera_start_exposure_at_time_us": (_i32, [_handle, ctypes.c_int64]),
    "lunvex_camera_get_temp_power": (_i32, [_handle, ctypes.POINTER(r.TempPower)]),
    "lunvex_camera_enable_cooling": (_i32, [_handle, ctypes.c_int16, ctypes.c_uint16]),
    "lunvex_camera_disable_cooling": (_i32, [_handle, ctypes.c_uint16]),
    "lunvex_camera_get_alarms": (_i32, [_handle, ctypes.POINTER(r.AlarmRecord)]),
    "lunvex_camera_print_alarms": (_i32, [_handle, ctypes.POINTER(r.AlarmRecord)]),
    "lunvex_camera_upgrade_firmware": (_i32, [_handle, ctypes.c_char_p]),
    "lunvex_camera_set_eeprom_data": (_i32, [_handle, ctypes.POINTER(r.EepromRecord),
                                             ctypes.c_uint32]),
    "lunvex_camera_set_eeprom_data_file": (_i32, [ctypes.c_char_p, ctypes.POINTER(r.EepromRecord),
                                                  ctypes.c_uint32]),
    "lunvex_get_cameras": (_i32, [ctypes.POINTER(ctypes.POINTER(r.CameraAddress)),
                                  ctypes.POINTER(ctypes.c_size_t)]),
    "lunvex_camera_set_camera_ip": (_i32, [_handle, ctypes.c_char_p]),
    "lunvex_camera_set_expected_host_ip": (_i32, [_handle, ctypes.c_char_p]),
    "lunvex_camera_reboot": (_i32, [_handle]),
    "lunvex_camera_factory_reset": (_i32, [_handle]),
}


def _declare(library: ctypes.CDLL) -> None:
    for name, (result, arguments) in _SIGNATURES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    from . import _extensions
    _extensions.declare(library)


def c_free(pointer: ctypes.c_void_p) -> None:
    """Releases memory that the library allocated with malloc (the discovery array)."""
    _c_runtime().free(pointer)


def _c_runtime() -> ctypes.CDLL:
    if sys.platform == "win32":
        runtime = ctypes.CDLL("msvcrt")
    else:
        runtime = ctypes.CDLL(None)
    runtime.free.argtypes = [ctypes.c_void_p]
    runtime.free.restype = None
    return runtime
