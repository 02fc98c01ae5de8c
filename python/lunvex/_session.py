"""One connection of a handle: the calls into the library, the gate that keeps connect and
disconnect away from calls in progress, and what the frames of the connection need."""

from __future__ import annotations

import ctypes
import threading
import time
from typing import Any, Callable, Optional

import numpy as np

from . import _frame_wait as fw
from . import _records as r
from . import _statistics
from ._ring import FRAME_HEIGHT, FRAME_WIDTH, SLOTS, SlotViews
from .errors import (ECANCELED, CameraClosedError, FrameOverwrittenError, check)
from .types import ExposureConfig, Versions


class _Gate:
    """Counts the calls in progress; closing waits until none is left and lets no new one in.
    The library forbids a disconnect while another thread is inside a call on the handle."""

    def __init__(self) -> None:
        self._changed = threading.Condition()
        self._inside = 0
        self._open = False

    def enter(self, what: str) -> None:
        with self._changed:
            if not self._open:
                raise CameraClosedError(f"{what}: the camera is not open")
            self._inside += 1

    def leave(self) -> None:
        with self._changed:
            self._inside -= 1
            self._changed.notify_all()

    def set_open(self) -> None:
        with self._changed:
            self._open = True

    def shut(self) -> bool:
        """Closes the gate and waits for the calls inside; False if it was already shut."""
        with self._changed:
            was_open = self._open
            self._open = False
            self._changed.wait_for(lambda: self._inside == 0)
            return was_open


class Counters:
    """What became of the frames of this camera object's waits."""

    def __init__(self) -> None:
        self.delivered = 0
        """frames handed to the caller"""
        self.broken = 0
        """frames that arrived incomplete: announced broken, or whose datagrams stopped
        coming before the end of their wait"""
        self.overwritten = 0
        """frames whose slot was reused before they were copied out"""
        self.missed = 0
        """complete frames never announced to a wait, because the caller waited too late"""

    def __repr__(self) -> str:
        return (f"Counters(delivered={self.delivered}, broken={self.broken}, "
                f"overwritten={self.overwritten}, missed={self.missed})")


class _Session:
    def __init__(self, library: ctypes.CDLL) -> None:
        self.lib = library
        self.handle: Optional[int] = None
        self.gate = _Gate()
        self.generation = 0
        self.views = SlotViews()
        self.serial_number: Optional[int] = None
        self.instrument = "LunvexClient camera"
        self.versions: Optional[Versions] = None
        self.cooling_setpoint: Optional[float] = None
        self.exposure: Optional[ExposureConfig] = None
        self.counters = Counters()
        self._seen_lock = threading.Lock()
        self._last_slot: Optional[int] = None
        self._last_index = -1  # ring index of the newest announced frame, in frames begun
        self._last_completed: Optional[int] = None
        self._given_up: Optional[tuple] = None  # (slot, sequence) of a frame given up
        self._late: Optional[tuple] = None  # (slot, timestamp) of one that completed after all
        self._late_completions = 0
        self._last_statistics: Optional[Any] = None  # as the last judgement saw them

    # --- calls ------------------------------------------------------------------------------

    def call(self, operation: str, name: str, *arguments: Any, detail: str = "") -> None:
        """Calls export `name` on the handle and raises the status as an exception."""
        check(self.raw(operation, name, *arguments), operation, detail)

    def raw(self, operation: str, name: str, *arguments: Any) -> int:
        self.gate.enter(operation)
        try:
            return getattr(self.lib, name)(self.handle, *arguments)
        finally:
            self.gate.leave()

    def inside(self, operation: str, action: Callable[[], Any]) -> Any:
        self.gate.enter(operation)
        try:
            return action()
        finally:
            self.gate.leave()

    def same_connection(self, generation: int) -> bool:
        return self.handle is not None and generation == self.generation and \
            self.gate._open

    # --- connection -------------------------------------------------------------------------

    def connect(self, camera_ip: str, host_ip: str) -> None:
        handle = self.lib.lunvex_camera_create()
        if not handle:
            raise MemoryError("no memory for a camera handle")
        status = self.lib.lunvex_camera_connect(handle, camera_ip.encode(), host_ip.encode())
        if status != 0:
            # A late failure leaves the handle connected: end it before giving it back.
            self.lib.lunvex_camera_destroy(handle)
            check(status, f"connect to camera {camera_ip} from {host_ip}")
        self.handle = handle
        self.new_ring()
        self.gate.set_open()

    def disconnect(self) -> None:
        if not self.gate.shut() or self.handle is None:
            return
        try:
            spans = self.views.before_free()
        except BufferError:
            self.gate.set_open()  # still connected: the caller may drop the views and retry
            raise
        try:
            self.lib.lunvex_camera_destroy(self.handle)  # disconnects first
        finally:
            self.handle = None
            self.views.after_free(spans)
            spans.clear()

    def new_ring(self) -> None:
        """The library took a new ring: frames of the old one are of another connection."""
        self.generation += 1
        self.views = SlotViews()
        with self._seen_lock:
            self._last_slot, self._last_index, self._last_completed = None, -1, None
        self._given_up, self._late, self._late_completions = None, None, 0
        self._last_statistics = None

    # --- frames -----------------------------------------------------------------------------

    def wait(self) -> tuple:
        """One frame wait: the slot and timestamp of the newest complete frame. A frame whose
        datagrams stopped coming half in the ring is given up at the end of the wait and raised
        as incomplete, like one the library announces broken; its later news (completed after
        all, or broken when the next frame begins) is not taken for another frame."""
        # Each judgement compares with the one before it, so that a frame that broke between
        # two waits (while the caller held the last frame) is news for the next.
        if self._last_statistics is None:
            self._last_statistics = self._statistics()
        while True:
            # The wait and the looks that judge it are one call for close(): a close during
            # the wait lets the wait's own status stand.
            status, info, verdict = self.inside("wait for a frame",
                                                self._wait_and_judge)
            if verdict is fw.Verdict.TAKE:
                return info.slot, info.timestamp
            if verdict is fw.Verdict.BROKEN:
                self.counters.broken += 1
                check(ECANCELED, "wait for a frame")
            if verdict is not fw.Verdict.WAIT_AGAIN:
                check(status, "wait for a frame")
                return info.slot, info.timestamp

    def _statistics(self) -> Optional[Any]:
        return self.inside("read the stream statistics",
                           lambda: _statistics.stream_statistics(self.handle))

    def _wait_and_judge(self) -> tuple:
        info = r.FrameInfo()
        status = self.lib.lunvex_camera_read_frame_ready_event(self.handle, ctypes.byref(info))
        return status, info, self._judge(status, info)

    def _judge(self, status: int, info: Any) -> fw.Verdict:
        # The slot first: the receiver counts a broken frame before it ends the slot, so a
        # frame seen ended here is in the counts read next.
        given_up = self._settle()
        now = _statistics.stream_statistics(self.handle)
        before, self._last_statistics = self._last_statistics, now
        if before is None or now is None:
            # A library without the statistics tells only what its wait says.
            return fw.Verdict.TAKE if status == 0 else \
                fw.Verdict.BROKEN if status == ECANCELED else fw.Verdict.RAISE
        facts = fw.Facts(status, given_up,
                         broken_since=now.frames_broken - before.frames_broken,
                         datagrams_since=now.datagrams_received - before.datagrams_received)
        if status == 0:
            facts.ready_is_given_up = self._late == (info.slot, info.timestamp)
            self._late = None
        writing = self._frame_in_ring() if status == fw.ETIMEDOUT else None
        facts.new_frame_in_ring = writing is not None and writing != self._given_up
        verdict = fw.judge(facts)
        if verdict is fw.Verdict.CHECK_STALLED:
            if not self._stalled(writing):
                return fw.Verdict.WAIT_AGAIN
            self._given_up = writing
            return fw.Verdict.BROKEN
        return verdict

    def _frame_in_ring(self) -> Optional[tuple]:
        """The slot and sequence of the frame being written, if any: one at a time."""
        for slot in range(SLOTS):
            state = _statistics.slot_state(self.handle, slot)
            if state is not None and state.sequence % 2 == 1:
                return slot, state.sequence
        return None

    def _stalled(self, frame: tuple) -> bool:
        """No datagram at all for the receiver's own receive time-out: on a working link a
        frame's datagrams follow each other within microseconds."""
        before = _statistics.stream_statistics(self.handle)
        time.sleep(0.5)
        after = _statistics.stream_statistics(self.handle)
        state = _statistics.slot_state(self.handle, frame[0])
        return (after.datagrams_received == before.datagrams_received and
                state is not None and state.sequence == frame[1])

    def _settle(self) -> fw.GivenUp:
        if self._given_up is None:
            return fw.GivenUp.NONE
        slot, sequence = self._given_up
        state = _statistics.slot_state(self.handle, slot)
        outcome = fw.settle(sequence, state.sequence, bool(state.complete))
        if outcome is fw.GivenUp.COMPLETED:
            self._late = (slot, state.timestamp)
            self._late_completions += 1
        if outcome is not fw.GivenUp.OPEN:
            self._given_up = None
        return outcome

    def slot_view(self, slot: int) -> np.ndarray:
        def get() -> np.ndarray:
            info = r.FrameInfo(slot, 0)
            data = ctypes.POINTER(ctypes.c_uint16)()
            size = ctypes.c_size_t()
            check(self.lib.lunvex_camera_get_frame_data(self.handle, ctypes.byref(info),
                                                        ctypes.byref(data), ctypes.byref(size)),
                  "read a frame's data")
            if size.value != FRAME_WIDTH * FRAME_HEIGHT:
                raise RuntimeError(f"the library reports {size.value} pixels per frame")
            return self.views.view(slot, ctypes.cast(data, ctypes.c_void_p).value)
        return self.inside("read a frame's data", get)

    def seal(self, slot: int, timestamp: int) -> Optional[int]:
        """A mark of the frame now in `slot`, for telling later whether the slot still holds it;
        None when it already holds another. Also counts the frames this wait never saw."""
        statistics = self.inside("read the stream statistics",
                                 lambda: _statistics.stream_statistics(self.handle))
        with self._seen_lock:
            if statistics is not None:
                # A frame given up that completed after all is no complete frame missed.
                completed = statistics.frames_completed - self._late_completions
                if self._last_completed is not None:
                    self.counters.missed += max(0, completed - self._last_completed - 1)
                self._last_completed = completed
            advance = slot + 1 if self._last_slot is None else (slot - self._last_slot) % SLOTS
            if advance == 0:
                advance = SLOTS  # the same slot again: a whole round went by
            if statistics is None and self._last_slot is not None:
                self.counters.missed += max(0, advance - 1)
            self._last_slot = slot
            self._last_index += advance
            index = self._last_index
        state = self.inside("read a ring slot's state",
                            lambda: _statistics.slot_state(self.handle, slot))
        if state is None:
            return index
        if not state.complete or state.timestamp != timestamp:
            return None
        return state.sequence

    def slot_unchanged(self, slot: int, seal: Optional[int]) -> bool:
        if seal is None:
            return False
        state = self.inside("read a ring slot's state",
                            lambda: _statistics.slot_state(self.handle, slot))
        if state is not None:
            return bool(state.complete) and state.sequence == seal
        with self._seen_lock:
            # Without the slot's own state only the announcements tell: the slot is taken
            # again by the 16th frame begun after this one.
            return self._last_index - seal < SLOTS - 1

    def copy_out(self, slot: int, seal: Optional[int], view: np.ndarray) -> np.ndarray:
        if seal is None:
            self.counters.overwritten += 1
            raise FrameOverwrittenError("the frame's slot was reused before it could be copied")
        pixels = np.empty((FRAME_HEIGHT, FRAME_WIDTH), dtype=np.uint16)
        np.copyto(pixels, view)
        if not self.slot_unchanged(slot, seal):
            self.counters.overwritten += 1
            raise FrameOverwrittenError("the frame's slot was reused while it was copied")
        return pixels
