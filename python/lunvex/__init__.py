"""lunvex: the LunvexClient camera from Python.

    import lunvex
    with lunvex.Camera("10.0.0.2") as cam:
        cam.set_exposure(exposure_s=0.1, mode="normal")
        frame = cam.capture()
        print(frame.datetime, frame.data.mean())
        frame.save("frame.fits")

Frames are numpy arrays, copies by default; `copy=False` gives zero-copy views of the ring
(see Frame). Every failure raises LunvexError, or a subclass per status. The library
libLunvexClient is found, in this order, at the path given to load_library(), at
$LUNVEX_LIBRARY, in this package's folder, in the lib folders of the prefix this package is
installed in, in the build folder `build` when the package runs from the source tree, and
through the system's library path.
"""

from ._exposure import ExposureRoundedWarning
from ._library import LibraryNotFoundError
from ._ring import FRAME_HEIGHT, FRAME_WIDTH, SLOTS
from ._session import Counters
from ._version import __version__  # noqa: F401
from .camera import (Camera, Cooling, discover, host_address_for, library_version,
                     read_eeprom_description, EEPROM_FIELDS)
from .errors import (AlreadyConnectedError, BadReplyError, CameraClosedError, CameraIOError,
                     CameraTimeoutError, FrameOverwrittenError, IncompleteFrameError,
                     InvalidArgumentError, LunvexError, OutOfRangeError, RefusedError,
                     status_name, status_text)
from .frames import Frame
from .types import (Alarm, CameraAddress, ExposureConfig, ExposureMode, Properties,
                    StreamStatistics, TemperaturePower, Version, Versions)


#: The build default of the EEPROM guard key; a camera built with another key needs that one.
DEFAULT_EEPROM_GUARD_KEY = 0x5EC0A7E1


def load_library(path=None):
    """Loads libLunvexClient from `path` (or the usual places) now rather than at the first
    Camera; returns the path loaded. Raises LibraryNotFoundError listing the places tried."""
    from . import _library
    library = _library.load(path)
    return library._name


__all__ = [
    "Alarm", "AlreadyConnectedError", "BadReplyError", "Camera", "CameraAddress",
    "CameraClosedError", "CameraIOError", "CameraTimeoutError", "Cooling", "Counters",
    "DEFAULT_EEPROM_GUARD_KEY", "EEPROM_FIELDS", "ExposureConfig", "ExposureMode",
    "ExposureRoundedWarning",
    "FRAME_HEIGHT", "FRAME_WIDTH", "Frame", "FrameOverwrittenError", "IncompleteFrameError",
    "InvalidArgumentError", "LibraryNotFoundError", "LunvexError", "OutOfRangeError",
    "Properties", "RefusedError", "SLOTS", "StreamStatistics", "TemperaturePower", "Version",
    "Versions", "discover", "host_address_for", "library_version", "load_library",
    "read_eeprom_description", "status_name", "status_text",
]
