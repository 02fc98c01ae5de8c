"""The library's optional additions (status texts, stream statistics, ring slot states, the
FITS data conversion), used where the loaded library exports them; every caller has a
fallback for a library without."""

from __future__ import annotations

import ctypes
from typing import Optional

from . import _records as r


class StreamStatisticsRecord(r._Packed):
    _fields_ = [("frames_completed", r.u64), ("frames_broken", r.u64),
                ("datagrams_received", r.u64), ("datagrams_missing", r.u64),
                ("datagrams_foreign", r.u64), ("datagrams_dropped", r.u64),
                ("receive_buffer_bytes", r.u64), ("last_frame_timestamp", r.u64)]


class SlotStateRecord(r._Packed):
    _fields_ = [("sequence", r.u64), ("timestamp", r.u64), ("complete", r.u8)]


assert ctypes.sizeof(StreamStatisticsRecord) == 64 and ctypes.sizeof(SlotStateRecord) == 17

_SIGNATURES = {
    "lunvex_status_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "lunvex_status_text": (ctypes.c_char_p, [ctypes.c_int32]),
    "lunvex_camera_get_stream_statistics": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.POINTER(StreamStatisticsRecord)]),
    "lunvex_camera_get_slot_state": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(SlotStateRecord)]),
    "lunvex_fits_data": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
}

_functions: dict = {}


def declare(library: ctypes.CDLL) -> None:
    _functions.clear()
    for name, (result, arguments) in _SIGNATURES.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            continue
        function.restype = result
        function.argtypes = arguments
        _functions[name] = function


def available(name: str) -> bool:
    return name in _functions


def _text(name: str, code: int) -> Optional[str]:
    function = _functions.get(name)
    if function is None or not -2**31 <= code < 2**31:
        return None
    text = function(code)
    return text.decode("utf-8", "replace") if text else None


def status_name(code: int) -> Optional[str]:
    return _text("lunvex_status_name", code)


def status_text(code: int) -> Optional[str]:
    text = _text("lunvex_status_text", code)
    return None if text == "unknown status" else text


def stream_statistics(handle: int) -> Optional[StreamStatisticsRecord]:
    """The record, None where the library lacks the export; raises on a failed read."""
    function = _functions.get("lunvex_camera_get_stream_statistics")
    if function is None:
        return None
    record = StreamStatisticsRecord()
    _check(function(handle, ctypes.byref(record)), "read the stream statistics")
    return record


def slot_state(handle: int, slot: int) -> Optional[SlotStateRecord]:
    function = _functions.get("lunvex_camera_get_slot_state")
    if function is None:
        return None
    record = SlotStateRecord()
    _check(function(handle, slot, ctypes.byref(record)), "read a ring slot's state")
    return record


def _check(code: int, operation: str) -> None:
    if code != 0:
        from .errors import error_for
        raise error_for(code, operation)


def fits_data(pixels, data) -> None:
    """Converts the uint16 array `pixels` into FITS data in the front of `data` (a uint16
    array at least as long, contiguous both); only where available("lunvex_fits_data")."""
    if not (pixels.flags.c_contiguous and data.flags.c_contiguous and pixels.size <= data.size
            and pixels.dtype == data.dtype == "uint16"):
        raise ValueError("fits_data needs contiguous uint16 arrays, the target as long")
    _check(_functions["lunvex_fits_data"](pixels.ctypes.data, data.ctypes.data, pixels.size),
           "convert pixels into FITS data")
