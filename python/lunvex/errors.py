"""Status codes of the library and the exceptions that carry them."""

from __future__ import annotations

from typing import Dict, Tuple, Type

from . import _extensions

OK = 0
EREFUSED = -1
ENOENT = -2
ESRCH = -3
EIO = -5
ENOMEM = -12
EACCES = -13
EINVAL = -22
ENOSPC = -28
ERANGE = -34
ENAMETOOLONG = -38
EALREADY = -103
EBADMSG = -104
ECANCELED = -105
ENODATA = -120
EOVERFLOW = -132
ETIMEDOUT = -138

# The names and meanings of the interface's fixed codes; used when the loaded library has no
# status-text export of its own.
STATUS_TABLE: Dict[int, Tuple[str, str]] = {
    OK: ("LUNVEX_OK", "done"),
    EREFUSED: ("LUNVEX_EREFUSED", "the request was refused"),
    ENOENT: ("LUNVEX_ENOENT", "no such entry: a ring slot without a buffer or no adapter list"),
    ESRCH: ("LUNVEX_ESRCH", "no adapter of this host holds the handle's host address"),
    EIO: ("LUNVEX_EIO", "the camera reported an error or an input/output step failed"),
    ENOMEM: ("LUNVEX_ENOMEM", "memory exhausted"),
    EACCES: ("LUNVEX_EACCES", "the setup folder or file cannot be created or written"),
    EINVAL: ("LUNVEX_EINVAL", "invalid argument, or the handle is not connected"),
    ENOSPC: ("LUNVEX_ENOSPC", "the text does not fit the buffer"),
    ERANGE: ("LUNVEX_ERANGE", "a number is out of its range"),
    ENAMETOOLONG: ("LUNVEX_ENAMETOOLONG", "the setup file's path is too long"),
    EALREADY: ("LUNVEX_EALREADY", "the handle is already connected"),
    EBADMSG: ("LUNVEX_EBADMSG", "the camera's reply is malformed or too short"),
    ECANCELED: ("LUNVEX_ECANCELED", "the frame arrived incomplete"),
    ENODATA: ("LUNVEX_ENODATA", "the wait for a reply failed"),
    EOVERFLOW: ("LUNVEX_EOVERFLOW", "a value does not fit its field"),
    ETIMEDOUT: ("LUNVEX_ETIMEDOUT", "no answer or no frame in time"),
}


def status_name(code: int) -> str:
    """The name of a status code, e.g. "LUNVEX_EINVAL"; negated system errno values that the
    interface passes through are named "errno N"."""
    from_library = _extensions.status_name(code)
    if from_library:
        return from_library
    if code in STATUS_TABLE:
        return STATUS_TABLE[code][0]
    return f"errno {-code}" if code < 0 else f"status {code}"


def status_text(code: int) -> str:
    """A short English sentence for a status code, from the library where it has one."""
    from_library = _extensions.status_text(code)
    if from_library:
        return from_library
    if code in STATUS_TABLE:
        return STATUS_TABLE[code][1]
    if code < 0:
        import os
        return os.strerror(-code)
    return "unknown status"


class LunvexError(Exception):
    """A failed library call: `code` is its status, `name` the code's name, `text` its
    meaning and `operation` what was being done."""

    def __init__(self, code: int, operation: str = "", detail: str = ""):
        self.code = int(code)
        self.name = status_name(self.code)
        self.text = status_text(self.code)
        self.operation = operation
        message = f"{self.name} ({self.code}): {self.text}"
        if detail:
            message = f"{message}; {detail}"
        if operation:
            message = f"{operation}: {message}"
        super().__init__(message)


class CameraTimeoutError(LunvexError, TimeoutError):
    """No reply or no frame in time (LUNVEX_ETIMEDOUT, -138)."""


class IncompleteFrameError(LunvexError):
    """The frame being waited for arrived incomplete (LUNVEX_ECANCELED, -105)."""


class InvalidArgumentError(LunvexError, ValueError):
    """The library refused an argument or the handle's state (LUNVEX_EINVAL, -22)."""


class OutOfRangeError(LunvexError, ValueError):
    """A number outside its range (LUNVEX_ERANGE, -34)."""


class RefusedError(LunvexError, PermissionError):
    """A refused request (LUNVEX_EREFUSED, -1)."""


class AlreadyConnectedError(LunvexError):
    """Connect on a handle that is connected (LUNVEX_EALREADY, -103)."""


class BadReplyError(LunvexError):
    """A reply that is malformed or too short (LUNVEX_EBADMSG, -104)."""


class CameraIOError(LunvexError, OSError):
    """The camera reported an error or an input or output step failed (LUNVEX_EIO, -5)."""


_CLASSES: Dict[int, Type[LunvexError]] = {
    ETIMEDOUT: CameraTimeoutError, ECANCELED: IncompleteFrameError,
    EINVAL: InvalidArgumentError, ERANGE: OutOfRangeError, EREFUSED: RefusedError,
    EALREADY: AlreadyConnectedError, EBADMSG: BadReplyError, EIO: CameraIOError,
}


def error_for(code: int, operation: str = "", detail: str = "") -> LunvexError:
    """The exception for a status: the subclass of its code, LunvexError for the others."""
    return _CLASSES.get(int(code), LunvexError)(code, operation, detail)


def check(code: int, operation: str, detail: str = "") -> None:
    if code != OK:
        raise error_for(code, operation, detail)


class CameraClosedError(LunvexError):
    """An operation on a Camera that is not open, or on a zero-copy frame whose camera has
    closed since it was taken; its code is LUNVEX_EINVAL, as the library's for a handle that is
    not connected."""

    def __init__(self, detail: str):
        super().__init__(EINVAL, detail=detail)


class FrameOverwrittenError(LunvexError):
    """The receiver reused a frame's ring slot before the frame was copied out of it; like an
    incomplete frame, its code is LUNVEX_ECANCELED."""

    def __init__(self, detail: str):
        super().__init__(ECANCELED, detail=detail)
