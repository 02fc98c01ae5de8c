"""Frames saved as FITS and TIFF and read back by independent readers, keyword by keyword and
pixel by pixel."""

import datetime as dt
import os
import re
import time

import numpy as np
import pytest

import lunvex

fits = pytest.importorskip("astropy.io.fits")


def _camera_record(sim):
    """The simulator's own account of what it was set to (its "status" command), key=value."""
    before = sim.output.count(b"send_failures=")
    sim.command("status")
    deadline = time.monotonic() + 10
    while sim.output.count(b"send_failures=") <= before:
        assert time.monotonic() < deadline, f"no status from the simulator: {sim.output[-2000:]!r}"
        time.sleep(0.05)
    text = sim.output.decode(errors="replace")
    last = text[[m.start() for m in re.finditer(r"(?m)^camera=", text)][-1]:]
    return dict(re.findall(r"(\S+?)=(\S+)", last))


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    """Two frames of one camera, cooled, one of them copied; saved by the tests. Then a frame
    of a time the camera rounds and a bias frame, each with the simulator's record of what it
    was set to."""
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
            with pytest.warns(lunvex.ExposureRoundedWarning,
                              match=r"^exposure_s 0.0015 s is taken as 0.002 s: the camera sets "
                              "exposures in whole milliseconds$"):
                cam.set_exposure(exposure_s=0.0015)
            rounded = cam.capture()
            rounded_record = _camera_record(sim)
            cam.set_exposure(exposure_s=0)
            bias = cam.capture()
            bias_record = _camera_record(sim)
            yield plain, cooled, cam.versions, (rounded, rounded_record), (bias, bias_record)
    finally:
        sim.stop()
        block.release()
        if previous is None:
            os.environ.pop("XDG_DATA_HOME", None)
        else:
            os.environ["XDG_DATA_HOME"] = previous


def test_fits_keywords_and_pixels(frames, tmp_path):
    plain, cooled, versions, _, _ = frames
    path = cooled.save(tmp_path / "cooled.fits", image_type="Dark Frame")
    with fits.open(path) as hdus:
        header, data = hdus[0].header, hdus[0].data
        assert (header["BITPIX"], header["BZERO"], header["BSCALE"]) == (16, 32768, 1)
        assert (header["NAXIS1"], header["NAXIS2"]) == (9576, 6380)
        expected = {
            "EXPTIME": 0.25, "GAIN": 10.0, "OFFSET": 120, "IMAGETYP": "Dark Frame",
            "CAMSERIA": "31337", "FRAMENUM": 2, "XBINNING": 1, "YBINNING": 1,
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
        assert hdus[0].header["FRAMENUM"] == 1  # counted from 1, as the lunvex tool counts
        assert hdus[0].header["IMAGETYP"] == "Light Frame"
        assert {k: hdus[0].header[k] for k in plain.header()} == plain.header()


def test_tiff_pixels_and_tags(frames, tmp_path):
    tifffile = pytest.importorskip("tifffile")
    _, cooled, _, _, _ = frames
    path = cooled.save(tmp_path / "cooled.tiff")
    with tifffile.TiffFile(path) as tiff:
        page = tiff.pages[0]
        assert np.array_equal(page.asarray(), cooled.data)
        assert page.dtype == np.uint16 and page.shape == (6380, 9576)
        assert "EXPTIME=0.25" in page.description and "CAMSERIA=31337" in page.description
        assert page.tags["Software"].value == f"lunvex (Python) {lunvex.__version__}"
        assert page.tags["DateTime"].value == cooled.datetime.strftime("%Y:%m:%d %H:%M:%S")


def test_saving_refuses_and_leaves_nothing_half_written(frames, tmp_path):
    plain, _, _, _, _ = frames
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


def test_fits_through_the_library_is_astropys_file(frames, tmp_path, monkeypatch):
    """The data converted by the library, the tool's conversion, give the file astropy's own
    writer gives (the fallback where the library lacks it), byte for byte."""
    plain, cooled, _, _, _ = frames
    import lunvex._extensions as extensions
    assert extensions.available("lunvex_fits_data")
    fast = [frame.save(tmp_path / f"fast{n}.fits").read_bytes() for n, frame in
            enumerate((plain, cooled))]
    monkeypatch.setattr(extensions, "available", lambda name: False)
    slow = [frame.save(tmp_path / f"astropy{n}.fits").read_bytes() for n, frame in
            enumerate((plain, cooled))]
    assert fast == slow and len(fast[0]) % 2880 == 0


def test_rice_compressed_fits_is_lossless(frames, tmp_path):
    plain, cooled, _, _, _ = frames
    sizes = {}
    for name, compress in (("cooled.fits.fz", None), ("rice.fits", "rice")):
        path = cooled.save(tmp_path / name, image_type="Dark Frame", compress=compress)
        with fits.open(path) as hdus:
            # As the tool and fpack write it: an empty primary, the image compressed after it.
            assert len(hdus) == 2 and hdus[0].header["NAXIS"] == 0
            assert np.array_equal(hdus[1].data, cooled.data)
            assert {k: hdus[1].header[k] for k in cooled.header("Dark Frame")} == \
                cooled.header("Dark Frame")
        with fits.open(path, disable_image_compression=True) as tables:
            assert tables[1].header["ZCMPTYPE"] == "RICE_1"
        sizes[name] = path.stat().st_size
    assert max(sizes.values()) < cooled.save(tmp_path / "plain.fits").stat().st_size
    for name, compress, problem in (("f.tiff", "rice", "applies to FITS"),
                                    ("f.fits", "zip", "'zip' is not known"),
                                    ("f.fits.fz", "none", "pass compress='rice'")):
        with pytest.raises(ValueError, match=problem):
            plain.save(tmp_path / name, compress=compress)
    assert not [p.name for p in tmp_path.iterdir() if p.name.startswith(("f.", ".f."))]


def test_a_view_overwritten_while_saved_leaves_no_file(frames, tmp_path, monkeypatch):
    plain, _, _, _, _ = frames
    monkeypatch.setattr(type(plain), "valid", lambda frame: False)
    with pytest.raises(lunvex.FrameOverwrittenError, match="reused while lapped.fits was"):
        plain.save(tmp_path / "lapped.fits")
    assert list(tmp_path.iterdir()) == []


def _gain_register(tenths):
    """The camera's gain flag and register for a gain in tenths of a dB, as documented."""
    flag = 1 if tenths >= 98 else 0
    return flag, round(4095 * (1 - 10 ** (-(tenths - 98 * flag) / 200)))


def test_every_keyword_is_what_the_camera_was_set_to(frames, tmp_path):
    """Each keyword read back against the simulator's record: the exposure the camera took
    (2 ms for 0.0015 s), its gain and black level, its serial number; 0 s is a bias frame."""
    _, _, _, (rounded, record), (bias, bias_record) = frames
    assert (record["exposure_ms"], record["mode"]) == ("2", "1")
    assert (int(record["gain_flag"]), int(record["gain"])) == _gain_register(100)
    with fits.open(rounded.save(tmp_path / "rounded.fits")) as hdus:
        header = hdus[0].header
        assert {name: header[name] for name in ("EXPTIME", "GAIN", "OFFSET", "CAMSERIA",
                                                "SET-TEMP", "IMAGETYP", "FRAMENUM")} == {
            "EXPTIME": int(record["exposure_ms"]) / 1000, "GAIN": 10.0,
            "OFFSET": int(record["black_level"]), "CAMSERIA": record["serial"],
            "SET-TEMP": float(record["set_point_c"]), "IMAGETYP": "Light Frame", "FRAMENUM": 3}
    assert bias_record["exposure_ms"] == "0"
    with fits.open(bias.save(tmp_path / "bias.fits")) as hdus:
        assert (hdus[0].header["EXPTIME"], hdus[0].header["IMAGETYP"]) == (0.0, "Bias Frame")
    assert bias.header(image_type="Dark Frame")["IMAGETYP"] == "Dark Frame"


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o027, 0o640), (0o002, 0o664)])
@pytest.mark.parametrize("suffix", [".fits", ".tiff"])
def test_saved_files_get_the_permissions_of_the_umask(frames, tmp_path, umask, mode, suffix):
    if suffix == ".tiff":
        pytest.importorskip("tifffile")
    plain = frames[0]
    previous = os.umask(umask)
    try:
        path = plain.save(tmp_path / f"frame{suffix}")
    finally:
        os.umask(previous)
    assert os.stat(path).st_mode & 0o777 == mode
