"""Zero-copy views of the frame ring, and what keeps them from reading freed memory.

A view is a numpy array over a slot that the library owns. The library frees the ring when the
camera disconnects; numpy cannot be told that an array's memory is gone. So, before the ring is
freed, the slots that live views still cover are noted, and right after the disconnect fresh
read-only zero pages are mapped at exactly those addresses: a stale view then reads zeros, never
the freed ring and never memory that someone else has been given. The pages are unmapped when
the last view over them is gone.
"""

from __future__ import annotations

import ctypes
import gc
import mmap
import sys
import warnings
import weakref
from typing import Dict, List, Tuple

import numpy as np

# A slot's geometry, also for those who size buffers like a slot (FRAME_PIXELS).
from ._constants import FRAME_BYTES, FRAME_HEIGHT, FRAME_PIXELS, FRAME_WIDTH  # noqa: F401
from ._constants import FRAME_SLOTS as SLOTS

_PROT_READ = 0x1
_MAP_PRIVATE = 0x02
_MAP_ANONYMOUS = 0x20
# Never over a mapping that already exists: if another thread was given these addresses
# between the disconnect and this call, its memory stays its own.
_MAP_FIXED_NOREPLACE = 0x100000
_MAP_FAILED = ctypes.c_void_p(-1).value


class SlotViews:
    """The live views of one connection's ring, one numpy array per slot at most."""

    def __init__(self) -> None:
        self._views: "weakref.WeakValueDictionary[int, np.ndarray]" = \
            weakref.WeakValueDictionary()

    def view(self, slot: int, address: int) -> np.ndarray:
        existing = self._views.get(slot)
        if existing is not None and existing.ctypes.data == address:
            return existing
        buffer = ((ctypes.c_uint16 * FRAME_WIDTH) * FRAME_HEIGHT).from_address(address)
        array = np.ctypeslib.as_array(buffer)
        # Made in one step from the buffer, this array is the base that numpy gives every view
        # derived from it (slices, reshapes, np.asarray): its weak reference tells whether
        # anything still points into the slot.
        array.flags.writeable = False
        self._views[slot] = array
        return array

    def live(self) -> List[np.ndarray]:
        gc.collect()
        return list(self._views.values())

    def before_free(self) -> List[Tuple[int, int, List[np.ndarray]]]:
        """The page ranges that live views cover, merged, each with its views; refuses on a
        system where the pages cannot be replaced."""
        views = self.live()
        if not views:
            return []
        if not sys.platform.startswith("linux"):
            raise BufferError(f"{len(views)} zero-copy frame views are still referenced; delete "
                              "them (or take frames with copy=True) before closing the camera")
        page = mmap.PAGESIZE
        spans = sorted((v.ctypes.data // page * page,
                        -(-(v.ctypes.data + FRAME_BYTES) // page) * page, v) for v in views)
        merged: List[Tuple[int, int, List[np.ndarray]]] = []
        for start, end, view in spans:
            if merged and start <= merged[-1][1]:
                merged[-1] = (merged[-1][0], max(end, merged[-1][1]), merged[-1][2] + [view])
            else:
                merged.append((start, end, [view]))
        return merged

    def after_free(self, spans: List[Tuple[int, int, List[np.ndarray]]]) -> None:
        for start, end, views in spans:
            _cover(start, end - start, views)
        self._views = weakref.WeakValueDictionary()


def _libc() -> ctypes.CDLL:
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.restype = ctypes.c_int
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    return libc


_covers: Dict[int, "_Cover"] = {}


class _Cover:
    def __init__(self, start: int, length: int, live: int) -> None:
        self.start, self.length, self.live = start, length, live

    def release_one(self) -> None:
        self.live -= 1
        if self.live == 0:
            _libc().munmap(self.start, self.length)
            _covers.pop(self.start, None)


def _cover(start: int, length: int, views: List[np.ndarray]) -> None:
    libc = _libc()
    got = libc.mmap(start, length, _PROT_READ, _MAP_PRIVATE | _MAP_ANONYMOUS |
                    _MAP_FIXED_NOREPLACE, -1, 0)
    if got in (None, _MAP_FAILED) or got != start:
        if got not in (None, _MAP_FAILED):
            libc.munmap(got, length)  # an old kernel that took the address as a hint only
        warnings.warn(f"{len(views)} zero-copy frame views outlive their camera and their "
                      "memory could not be covered; do not read them", RuntimeWarning,
                      stacklevel=4)
        return
    cover = _Cover(start, length, len(views))
    _covers[start] = cover
    for view in views:
        weakref.finalize(view, cover.release_one)
