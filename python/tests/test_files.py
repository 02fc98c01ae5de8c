"""Frames saved as FITS and TIFF and read back by independent readers, keyword by keyword and
pixel by pixel."""

import datetime as dt
import os

import numpy as np
import pytest

import lunvex

fits = pytest.importorskip("astropy.io.fits")


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    """Two frames of one camera, cooled, one of them copied; saved by the tests."""
    from conftest import NetBlock, Simulator
    home = tmp_path_factory.mktemp("data")
    previous = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = str(home)
    block = NetBlock()
    sim = Simulator(block.camera, block.host, "--serial", "31337")
    try:
        with lunvex.Camera(block.camera, block.host) as cam:
            cam.set_exposure(exposure_s=0.25, mode="normal")
            cam.set_gain(10.0)
            cam.set_offset(120)
            plain = cam.capture()
            cam.cooling.enable(-7)
            cooled = cam.capture(read_temperature=True)
            yield plain, cooled, cam.versions
    finally:
        sim.stop()
        block.release()
        if previous is None:
            os.environ.pop("XDG_DATA_HOME", None)
        else:
            os.environ["XDG_DATA_HOME"] = previous


def test_fits_keywords_and_pixels(frames, tmp_path):
    plain, cooled, versions = frames
    path = cooled.save(tmp_path / "cooled.fits", image_type="Dark Frame")
    with fits.open(path) as hdus:
        header, data = hdus[0].header, hdus[0].data
        assert (header["BITPIX"], header["BZERO"], header["BSCALE"]) == (16, 32768, 1)
        assert (header["NAXIS1"], header["NAXIS2"]) == (9576, 6380)
        expected = {
            "EXPTIME": 0.25, "GAIN": 10.0, "OFFSET": 120, "IMAGETYP": "Dark Frame",
            "CAMSERIA": "31337", "FRAMENUM": 1, "XBINNING": 1, "YBINNING": 1,
            "ROWORDER": "TOP-DOWN", "SET-TEMP": -7.0, "FWVER": str(versions.firmware),
            "FPGAVER": str(versions.fpga), "CAMSTAMP": str(cooled.timestamp),
            "SWCREATE": f"lunvex (Python) {lunvex.__version__}",
        }
        assert {name: header[name] for name in expected} == expected
        assert header["INSTRUME"] == cooled.instrument and header["INSTRUME"]
        assert header["CCD-TEMP"] == pytest.approx(cooled.sensor_temperature_c, abs=0.001)
        date = dt.datetime.strptime(header["DATE-OBS"], "%Y-%m-%dT%H:%M:%S.%f")
        assert date.replace(tzinfo=dt.timezone.utc) == cooled.datetime
        assert len(header["DATE-OBS"].split(".")[1]) == 6
        assert data.dtype.kind == "u" and np.array_equal(data, cooled.data)
    # without cooling and without a temperature read, neither temperature is claimed
    with fits.open(plain.save(tmp_path / "plain.fits")) as hdus:
        assert "CCD-TEMP" not in hdus[0].header and "SET-TEMP" not in hdus[0].header
        assert hdus[0].header["FRAMENUM"] == 0
        assert hdus[0].header["IMAGETYP"] == "Light Frame"
        assert {k: hdus[0].header[k] for k in plain.header()} == plain.header()


def test_tiff_pixels_and_tags(frames, tmp_path):
    tifffile = pytest.importorskip("tifffile")
    _, cooled, _ = frames
    path = cooled.save(tmp_path / "cooled.tiff")
    with tifffile.TiffFile(path) as tiff:
        page = tiff.pages[0]
        assert np.array_equal(page.asarray(), cooled.data)
        assert page.dtype == np.uint16 and page.shape == (6380, 9576)
        assert "EXPTIME=0.25" in page.description and "CAMSERIA=31337" in page.description
        assert page.tags["Software"].value == f"lunvex (Python) {lunvex.__version__}"
        assert page.tags["DateTime"].value == cooled.datetime.strftime("%Y:%m:%d %H:%M:%S")


def test_saving_refuses_and_leaves_nothing_half_written(frames, tmp_path):
    plain, _, _ = frames
    target = tmp_path / "frame.fits"
    plain.save(target)
    with pytest.raises(FileExistsError):
        plain.save(target)
    plain.save(target, overwrite=True)
    with pytest.raises(ValueError, match="unknown format"):
        plain.save(tmp_path / "frame.png")
    # the error names the folder given, not the temporary file inside it
    for folder, error, reason in ((tmp_path / "missing", FileNotFoundError, "no such folder"),
                                  (target, NotADirectoryError, "Not a directory")):
        with pytest.raises(error) as caught:
            plain.save(folder / "frame.fits")
        assert caught.value.filename == str(folder)
        assert str(caught.value).startswith(f"[Errno {caught.value.errno}] cannot save "
                                            f"frame.fits: {reason}: ")
        assert ".part" not in str(caught.value)
    # a writer failing midway removes its temporary file
    import lunvex._files as files
    original = files._write_fits

    def failing(frame, path, image_type):
        path.write_bytes(b"SIMPLE  =")
        raise OSError("disk full")

    files._write_fits = failing
    try:
        with pytest.raises(OSError, match="disk full"):
            plain.save(tmp_path / "other.fits")
    finally:
        files._write_fits = original
    assert sorted(p.name for p in tmp_path.iterdir()) == ["frame.fits"]
