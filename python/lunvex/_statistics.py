"""The stream statistics, ring slot states and the FITS data conversion, where the loaded library exports them: None
without the export, an error (lunvex.errors) when the read fails."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import _extensions
from ._extensions import SlotStateRecord, StreamStatisticsRecord
from .errors import error_for


def stream_statistics(handle: int) -> Optional[StreamStatisticsRecord]:
    """The record, None where the library lacks the export; raises on a failed read."""
    function = _extensions.function("lunvex_camera_get_stream_statistics")
    if function is None:
        return None
    record = StreamStatisticsRecord()
    _check(function(handle, ctypes.byref(record)), "read the stream statistics")
    return record


def slot_state(handle: int, slot: int) -> Optional[SlotStateRecord]:
    function = _extensions.function("lunvex_camera_get_slot_state")
    if function is None:
        return None
    record = SlotStateRecord()
    _check(function(handle, slot, ctypes.byref(record)), "read a ring slot's state")
    return record


def _check(code: int, operation: str) -> None:
    if code != 0:
        raise error_for(code, operation)


def fits_data(pixels, data) -> None:
    """Converts the uint16 array `pixels` into FITS data in the front of `data` (a uint16
    array at least as long, contiguous both); only where _extensions.available("lunvex_fits_data")."""
    if not (pixels.flags.c_contiguous and data.flags.c_contiguous and pixels.size <= data.size
            and pixels.dtype == data.dtype == "uint16"):
        raise ValueError("fits_data needs contiguous uint16 arrays, the target as long")
    _check(_extensions.function("lunvex_fits_data")(pixels.ctypes.data, data.ctypes.data,
                                                    pixels.size),
           "convert pixels into FITS data")
