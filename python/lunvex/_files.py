"""Writing frames to FITS and TIFF (through tifffile), each to a temporary name first and
renamed when complete, so that an interrupted save leaves no partial file. FITS takes its
header from astropy and its data from the library's conversion, the one the lunvex tool's
writer uses (astropy's own writer where the library lacks it); tile-compressed FITS is
astropy's, Rice as the tool writes it."""

from __future__ import annotations

import errno
import os
import secrets
from pathlib import Path
from typing import Any, Callable, Dict, Optional, Protocol, Tuple

import numpy as np

from . import _extensions, _statistics
from ._version import __version__
from .errors import FrameOverwrittenError


class Frame(Protocol):
    """What a saved frame carries (lunvex.Frame has it all); frames.py uses this module, so
    the frame is described here rather than imported."""

    data: np.ndarray
    exposure: Any
    datetime: Any
    sensor_temperature_c: Optional[float]
    setpoint_c: Optional[float]
    instrument: str
    serial_number: Optional[int]
    versions: Any
    number: int
    timestamp: int


FITS_SUFFIXES = (".fits", ".fit", ".fts")
COMPRESSED_SUFFIX = ".fz"
COMPRESSIONS = ("none", "rice")
# Pixels converted per write, as the tool's writer: the system calls cost nothing beside the
# copies, and the piece stays in the processor's cache between the conversion and the write.
PIECE_PIXELS = 2 << 20
TIFF_SUFFIXES = (".tif", ".tiff")
IMAGE_TYPE = "Light Frame"
BIAS_TYPE = "Bias Frame"


def image_type_of(frame: "Frame", image_type: Optional[str]) -> str:
    """The IMAGETYP asked for, else Light Frame, or Bias Frame for a 0 s exposure (as the
    lunvex tool chooses)."""
    if image_type is not None:
        return image_type
    return BIAS_TYPE if frame.exposure.exposure_ms == 0 else IMAGE_TYPE


def keywords(frame: "Frame", image_type: Optional[str] = None) -> Dict[str, Tuple[object, str]]:
    """The header cards of a frame, name -> (value, comment), in the order written; the same
    set the lunvex tool writes."""
    image_type = image_type_of(frame, image_type)
    cards: Dict[str, Tuple[object, str]] = {
        "EXPTIME": (frame.exposure.exposure_ms / 1000.0, "[s] exposure time"),
        "DATE-OBS": (frame.datetime.strftime("%Y-%m-%dT%H:%M:%S.%f"),
                     "UTC start of the exposure, camera clock"),
    }
    if frame.sensor_temperature_c is not None:
        cards["CCD-TEMP"] = (round(float(frame.sensor_temperature_c), 3),
                             "[C] sensor temperature")
    if frame.setpoint_c is not None:
        cards["SET-TEMP"] = (float(frame.setpoint_c), "[C] cooling set point")
    cards.update({
        "GAIN": (frame.exposure.gain_db, "[dB] sensor gain"),
        "OFFSET": (frame.exposure.black_level, "black level"),
        "IMAGETYP": (image_type, "type of image"),
        "INSTRUME": (frame.instrument, "camera"),
    })
    if frame.serial_number is not None:
        cards["CAMSERIA"] = (str(frame.serial_number), "camera serial number")
    if frame.versions is not None:
        cards["FPGAVER"] = (str(frame.versions.fpga), "camera FPGA version")
        cards["FWVER"] = (str(frame.versions.firmware), "camera firmware version")
    cards.update({
        # Counted from 1, as the lunvex tool counts its files' frames.
        "FRAMENUM": (frame.number + 1, "frame number in this capture"),
        "CAMSTAMP": (str(frame.timestamp), "camera timestamp [us]"),
        "XBINNING": (1, "binning factor in x"),
        "YBINNING": (1, "binning factor in y"),
        "ROWORDER": ("TOP-DOWN", "first row is the top of the image"),
        "SWCREATE": (f"lunvex (Python) {__version__}", "capture software"),
    })
    return cards


def compression_of(path: Path, compress: Optional[str]) -> str:
    """"rice" or "none" for a save to `path`: by default rice for .fz, none otherwise."""
    suffix = path.suffix.lower()
    if compress is None:
        return "rice" if suffix == COMPRESSED_SUFFIX else "none"
    if compress not in COMPRESSIONS:
        raise ValueError(f"compress {compress!r} is not known: none, or rice for lossless "
                         "tile compression")
    if compress == "rice" and suffix not in FITS_SUFFIXES + (COMPRESSED_SUFFIX,):
        raise ValueError(f"{path}: compress='rice' applies to FITS (.fits, .fits.fz) only")
    if compress == "none" and suffix == COMPRESSED_SUFFIX:
        raise ValueError(f"{path}: .fz is a tile-compressed FITS file; pass compress='rice'")
    return compress


def save(frame: "Frame", path: Path, overwrite: bool, image_type: Optional[str] = None,
         compress: Optional[str] = None) -> Path:
    suffix = path.suffix.lower()
    image_type = image_type_of(frame, image_type)
    if not isinstance(image_type, str) or not image_type.isprintable():
        raise TypeError("image_type must be a printable str, e.g. 'Dark Frame'")
    writers: Dict[str, Callable[["Frame", Path, str], None]] = {}
    writers.update({s: _write_fits for s in FITS_SUFFIXES})
    writers.update({s: _write_tiff for s in TIFF_SUFFIXES})
    if suffix not in writers and suffix != COMPRESSED_SUFFIX:
        raise ValueError(f"{path}: unknown format {suffix!r}; use .fits, .fits.fz or .tiff")
    if compression_of(path, compress) == "rice":
        writers[suffix] = _write_compressed_fits
    if path.exists() and not overwrite:
        raise FileExistsError(f"{path} exists; pass overwrite=True to replace it")
    folder = path.parent if str(path.parent) else Path(".")
    try:
        temporary = _new_temporary(folder, path.name)
    except OSError as error:
        # Its own text names the temporary file, which the caller never asked for.
        reason = "no such folder" if error.errno == errno.ENOENT else (error.strerror or str(error))
        raise OSError(error.errno, f"cannot save {path.name}: {reason}",
                      str(folder)) from None
    try:
        writers[suffix](frame, Path(temporary), image_type)
        # A view's pixels are the ring's: a frame the receiver overwrote meanwhile is no file.
        if not frame.valid():
            raise FrameOverwrittenError(f"the frame's slot was reused while {path.name} was "
                                        "written; nothing was saved")
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    return path


def _new_temporary(folder: Path, name: str) -> Path:
    """A new empty file in `folder` for the frame `name` to be written into. Made as open()
    makes files, 0666 less the umask, where mkstemp would make it 0600: the saved frame gets
    the permissions any new file gets, the same as the lunvex tool's."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    for _ in range(100):
        candidate = folder / f".{name}.{secrets.token_hex(4)}.part"
        try:
            os.close(os.open(candidate, flags, 0o666))
        except FileExistsError:
            continue
        return candidate
    raise FileExistsError(f"no free temporary name for {name} in {folder}")


def _astropy_fits():
    try:
        from astropy.io import fits
    except ImportError:
        raise ImportError("writing FITS needs astropy (Debian: python3-astropy)") from None
    return fits


def _write_fits(frame: "Frame", path: Path, image_type: str) -> None:
    fits = _astropy_fits()
    # astropy stores uint16 data as BITPIX 16 with BZERO 32768, as FITS requires; its header
    # for them is the file's header, byte for byte.
    hdu = fits.PrimaryHDU(data=frame.data)
    for name, (value, comment) in keywords(frame, image_type).items():
        hdu.header[name] = (value, comment)
    if not _extensions.available("lunvex_fits_data"):
        hdu.writeto(path, overwrite=True)
        return
    pixels = np.ascontiguousarray(frame.data).reshape(-1)
    piece = np.empty(min(PIECE_PIXELS, pixels.size), dtype=np.uint16)
    with open(path, "wb") as out:
        out.write(hdu.header.tostring().encode("ascii"))
        for start in range(0, pixels.size, PIECE_PIXELS):
            part = pixels[start:start + PIECE_PIXELS]
            _statistics.fits_data(part, piece)
            out.write(memoryview(piece[:part.size]))
        out.write(bytes(-(pixels.size * 2) % 2880))


def _write_compressed_fits(frame: "Frame", path: Path, image_type: str) -> None:
    fits = _astropy_fits()
    # As the tool and fpack write it: an empty primary header, then the image as a Rice
    # tile-compressed extension with the keywords, a row to a tile.
    image = fits.CompImageHDU(data=frame.data, compression_type="RICE_1")
    for name, (value, comment) in keywords(frame, image_type).items():
        image.header[name] = (value, comment)
    fits.HDUList([fits.PrimaryHDU(), image]).writeto(path, overwrite=True)


def _write_tiff(frame: "Frame", path: Path, image_type: str) -> None:
    try:
        import tifffile
    except ImportError:
        raise ImportError("writing TIFF needs tifffile (Debian: python3-tifffile)") from None
    description = "; ".join(f"{name}={value}"
                            for name, (value, _) in keywords(frame, image_type).items())
    tifffile.imwrite(path, frame.data, photometric="minisblack", description=description,
                     software=keywords(frame)["SWCREATE"][0],
                     datetime=frame.datetime.strftime("%Y:%m:%d %H:%M:%S"), metadata=None)
