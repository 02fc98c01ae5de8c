"""The library's optional additions (status texts, stream statistics, ring slot states, the
FITS data conversion), used where the loaded library exports them; every caller has a fallback
for a library without. This module only finds and declares them: the calls that raise on
failure are in _statistics, above errors, which takes its status texts from here."""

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


def function(name: str):
    """The declared export `name`, None where the loaded library lacks it."""
    return _functions.get(name)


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
