"""Frames taken from a camera: pixels as numpy arrays, with what the frame was taken with."""

from __future__ import annotations

import datetime as _dt
from pathlib import Path
from typing import TYPE_CHECKING, Dict, Optional, Union

import numpy as np

from . import _files
from .errors import CameraClosedError
from .types import ExposureConfig

if TYPE_CHECKING:  # pragma: no cover
    from ._session import _Session


class Frame:
    """One frame of the camera.

    `data` is a (6380, 9576) uint16 array, row after row. A frame taken with copy=True (the
    default) owns its pixels: they stay as they are for as long as the frame is kept. A frame
    taken with copy=False is a read-only view of the library's ring slot: no copy is made, but
    the receiver writes the slot again 16 frames later (15 further frames leave it alone), and
    the view then shows the newer frame. `valid()` tells whether that has happened yet. A view
    frame whose camera has been closed raises CameraClosedError on every use; a numpy array
    taken from it earlier reads zeros from then on, never freed memory.
    """

    def __init__(self, session: "_Session", slot: int, timestamp: int, number: int,
                 exposure: ExposureConfig, pixels: np.ndarray, copied: bool,
                 seal: object) -> None:
        self._session = session
        self._generation = session.generation
        self._pixels = pixels
        self._seal = seal
        self.slot: int = slot
        """The ring slot, 0 to 15, that the frame arrived in."""
        self.timestamp: int = timestamp
        """The camera's timestamp of the frame: microseconds since 1970-01-01 UTC of the
        camera's clock (which follows the host's) at the start of the exposure."""
        self.number: int = number
        """The count of frames this camera object had delivered before this one."""
        self.exposure: ExposureConfig = exposure
        """The exposure configuration the frame was taken with."""
        self.copied: bool = copied
        """True when `data` is the frame's own copy, False for a view of the ring."""
        self.serial_number: Optional[int] = session.serial_number
        self.instrument: str = session.instrument
        self.versions = session.versions
        self.sensor_temperature_c: Optional[float] = None
        """The sensor temperature read when the frame was taken, if it was asked for."""
        self.setpoint_c: Optional[float] = session.cooling_setpoint

    @property
    def datetime(self) -> _dt.datetime:
        """The timestamp as an aware datetime in UTC."""
        epoch = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
        return epoch + _dt.timedelta(microseconds=self.timestamp)

    def _check_view(self) -> None:
        if not self.copied and not self._session.same_connection(self._generation):
            raise CameraClosedError(
                f"frame {self.number} is a view of a camera ring that was closed; take frames "
                "with copy=True to keep them beyond the camera")

    @property
    def data(self) -> np.ndarray:
        """The pixels, shape (6380, 9576), dtype uint16."""
        self._check_view()
        return self._pixels

    def valid(self) -> bool:
        """True while the pixels are still this frame's. Always True for a copy. For a view,
        False once the receiver has begun writing another frame into the slot; judged from the
        slot's own state where the library reports it, otherwise from the frames this camera
        has been told about since. Raises CameraClosedError once the camera is closed."""
        if self.copied:
            return True
        self._check_view()
        return self._session.slot_unchanged(self.slot, self._seal)

    def copy(self) -> "Frame":
        """A frame that owns a copy of these pixels; raises FrameOverwrittenError if the slot
        was reused before or during the copy."""
        if self.copied:
            return self
        self._check_view()
        pixels = self._session.copy_out(self.slot, self._seal, self._pixels)
        twin = Frame(self._session, self.slot, self.timestamp, self.number, self.exposure,
                     pixels, True, self._seal)
        twin.sensor_temperature_c = self.sensor_temperature_c
        return twin

    def header(self, image_type: Optional[str] = None) -> Dict[str, object]:
        """The FITS keywords that `save` writes, as name -> value."""
        return {name: value for name, (value, _) in _files.keywords(self, image_type).items()}

    def save(self, path: Union[str, Path], overwrite: bool = False,
             image_type: Optional[str] = None, compress: Optional[str] = None) -> Path:
        """Writes the frame to `path`: FITS (.fits, .fit, .fts; needs astropy) or TIFF (.tif,
        .tiff; needs tifffile), chosen by the suffix, with `image_type` as IMAGETYP ("Light
        Frame", "Dark Frame", "Bias Frame", "Flat Frame"; by default "Light Frame", or "Bias
        Frame" for a 0 s exposure). FRAMENUM is `number` + 1, counted from 1 as the lunvex
        tool counts. `compress` "rice" (the default for .fits.fz) writes lossless Rice
        tile-compressed FITS, as `lunvex capture --compress rice` does; "none" (the default
        otherwise) plain FITS. The file is written under a temporary name and renamed when
        complete; an existing file is replaced only with `overwrite`. A view whose slot the
        receiver reuses while it is written raises FrameOverwrittenError and leaves no file.
        Returns the path, with the permissions any new file gets (0666 less the umask)."""
        self._check_view()
        return _files.save(self, Path(path), overwrite, image_type, compress)

    def __repr__(self) -> str:
        kind = "copy" if self.copied else "view"
        return (f"<lunvex.Frame {self.number} slot {self.slot} {self.datetime.isoformat()} "
                f"{self.exposure.exposure_ms} ms {kind}>")
