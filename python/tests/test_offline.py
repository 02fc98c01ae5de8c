"""What needs no camera: the library's lookup, the records against the C header, the status
table, the conversions, argument checks and the cover of stale zero-copy views."""

import ctypes
import math
import mmap
import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import lunvex
from lunvex import _records as r
from lunvex import _ring

from conftest import EXPOSURE_PROBE, LIBRARY

HEADER = Path(__file__).resolve().parents[2] / "LunvexClient/include/LunvexClient.h"


def _run_python(code, env):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60, env=env, cwd=str(Path(__file__).parents[1]))


def _package_copy(package_folder):
    package_folder.parent.mkdir(parents=True, exist_ok=True)
    shutil.copytree(Path(lunvex.__file__).parent, package_folder,
                    ignore=shutil.ignore_patterns("__pycache__", "libLunvexClient*"))
    return package_folder


def _clean_environment():
    """No variable that names the library or a folder of it: only the package's own rules."""
    return {k: v for k, v in os.environ.items()
            if k not in ("LUNVEX_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH", "LD_PRELOAD")}


def test_library_lookup_order_and_message(tmp_path):
    # A copy away from the source tree, whose build folder it would otherwise find.
    _package_copy(tmp_path / "alone" / "lunvex")
    env = _clean_environment()
    env["LUNVEX_LIBRARY"] = str(tmp_path / "from-environment.so")
    result = subprocess.run(
        [sys.executable, "-c",
         f"import lunvex; lunvex.load_library({str(tmp_path / 'given.so')!r})"],
        capture_output=True, text=True, timeout=60, env=env, cwd=str(tmp_path / "alone"))
    assert "LibraryNotFoundError" in result.stderr
    listing = result.stderr.split("tried, in order:\n")[1].split("\nGive its path")[0]
    tried = [line.split()[0] for line in listing.splitlines()]
    # the explicit path, the environment, the package folder, then bare names for the loader
    assert tried[0] == str(tmp_path / "given.so")
    assert tried[1] == str(tmp_path / "from-environment.so")
    assert tried[2].endswith("lunvex/libLunvexClient.so.2")
    assert "libLunvexClient.so.2" in tried[4:]
    assert "LUNVEX_LIBRARY" in result.stderr


def test_library_from_the_environment_and_the_package_folder(tmp_path):
    if not LIBRARY:
        pytest.skip("no built library")
    env = dict(os.environ, LUNVEX_LIBRARY=LIBRARY)
    result = _run_python("import lunvex; print(lunvex.load_library())", env)
    assert result.stdout.strip() == LIBRARY, result.stderr
    # A copy of the package with the library beside it finds that one without being told.
    package = tmp_path / "lunvex"
    subprocess.run(["cp", "-r", str(Path(lunvex.__file__).parent), str(package)], check=True)
    subprocess.run(["cp", LIBRARY, str(package / "libLunvexClient.so.2")], check=True)
    env.pop("LUNVEX_LIBRARY")
    result = subprocess.run([sys.executable, "-c", "import lunvex; print(lunvex.load_library())"],
                            capture_output=True, text=True, timeout=60, env=env,
                            cwd=str(tmp_path))
    assert result.stdout.strip() == str(package / "libLunvexClient.so.2"), result.stderr


TRIPLET = sysconfig.get_config_var("MULTIARCH") or "x86_64-linux-gnu"


@pytest.mark.parametrize("package, libraries, found", [
    # the SDK's install and the Debian package: PREFIX/lib/python3/dist-packages
    ("lib/python3/dist-packages", ["lib"], "lib"),
    ("lib/python3/dist-packages", [f"lib/{TRIPLET}"], f"lib/{TRIPLET}"),
    ("lib/python3/dist-packages", ["lib", f"lib/{TRIPLET}"], f"lib/{TRIPLET}"),
    # pip in a virtual environment whose prefix holds the SDK
    ("lib/python3.11/site-packages", ["lib"], "lib"),
    # the source tree, beside the build folder of docs/building.md
    ("python", ["build/LunvexClient"], "build/LunvexClient"),
    # neither: no prefix layout, no source tree
    ("share/lunvex", ["lib", "share/lib"], None),
    ("python", ["build/LunvexClient"], None),
])
def test_library_found_from_where_the_package_lies(tmp_path, package, libraries, found):
    if not LIBRARY:
        pytest.skip("no built library")
    root = tmp_path / "root"
    _package_copy(root / package / "lunvex")
    if package == "python" and found:
        (root / "LunvexClient" / "include").mkdir(parents=True)
        (root / "LunvexClient" / "include" / "LunvexClient.h").touch()
    for folder in libraries:
        (root / folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(LIBRARY, root / folder / "libLunvexClient.so.2")
    result = subprocess.run(
        [sys.executable, "-c", "import lunvex; print(lunvex.load_library())"],
        capture_output=True, text=True, timeout=60, env=_clean_environment(),
        cwd=str(root / package))
    if found is None:
        assert "LibraryNotFoundError" in result.stderr, result.stdout
    else:
        assert result.stdout.strip() == str(root / found / "libLunvexClient.so.2"), \
            result.stderr


def _header_layout():
    text = HEADER.read_text()
    sizes = dict(re.findall(r"sizeof\(lunvex_(\w+)\) == (\d+)", text))
    offsets = re.findall(r"offsetof\(lunvex_(\w+), (\w+)\) == (\d+)", text)
    return sizes, offsets


RECORDS = {"version_entry": r.VersionEntry, "version_info": r.VersionInfo,
           "frame_info": r.FrameInfo, "camera_properties": r.CameraProperties,
           "eeprom_record": r.EepromRecord, "exposure_config": r.ExposureRecord,
           "temp_power": r.TempPower, "alarms": r.AlarmRecord,
           "camera_address": r.CameraAddress}


def test_records_match_every_layout_check_of_the_header():
    sizes, offsets = _header_layout()
    assert set(sizes) == set(RECORDS)
    for name, size in sizes.items():
        assert ctypes.sizeof(RECORDS[name]) == int(size), name
    assert len(offsets) > 30
    for record, field, offset in offsets:
        assert getattr(RECORDS[record], field).offset == int(offset), (record, field)


def test_status_table_holds_every_code_of_the_header():
    codes = {name: int(value) for name, value in
             re.findall(r"#define (LUNVEX_E\w+|LUNVEX_OK) \(?(-?\d+)\)?", HEADER.read_text())}
    assert len(codes) == 17
    assert {value: name for name, value in codes.items()} == \
        {code: name for code, (name, _) in lunvex.errors.STATUS_TABLE.items()}


@pytest.mark.parametrize("code, cls, also", [
    (-138, lunvex.CameraTimeoutError, TimeoutError),
    (-105, lunvex.IncompleteFrameError, lunvex.LunvexError),
    (-22, lunvex.InvalidArgumentError, ValueError),
    (-34, lunvex.OutOfRangeError, ValueError),
    (-1, lunvex.RefusedError, PermissionError),
    (-103, lunvex.AlreadyConnectedError, lunvex.LunvexError),
    (-104, lunvex.BadReplyError, lunvex.LunvexError),
    (-5, lunvex.CameraIOError, OSError),
    (-120, lunvex.LunvexError, lunvex.LunvexError),
    (-98, lunvex.LunvexError, lunvex.LunvexError),
])
def test_each_status_raises_its_class_with_code_name_and_text(code, cls, also):
    lunvex.load_library()
    error = lunvex.errors.error_for(code, "do something")
    assert type(error) is cls and isinstance(error, also) and isinstance(error, lunvex.LunvexError)
    assert error.code == code and error.operation == "do something"
    assert error.name == lunvex.status_name(code) and error.text == lunvex.status_text(code)
    assert str(error).startswith(f"do something: {error.name} ({code}): ")
    if code in lunvex.errors.STATUS_TABLE:
        assert error.name == lunvex.errors.STATUS_TABLE[code][0]
    assert error.text and "unknown" not in error.text


# The gain codes' check values (the library's encoding of each gain, tested with the same
# literals in tests/unit/protocol), then registers the setter never writes: a full register
# reads as the largest finite gain.
@pytest.mark.parametrize("register, flag, db", [
    (0, 0, 0.0), (47, 0, 0.1), (445, 0, 1.0), (1792, 0, 5.0), (2755, 0, 9.7), (0, 1, 9.8),
    (93, 1, 10.0), (2830, 1, 20.0), (3686, 1, 29.8), (3894, 1, 36.0),
    (2048, 0, 6.0), (3604, 1, 28.2), (4030, 0, 36.0), (4095, 0, 72.2), (65535, 1, 82.0)])
def test_gain_from_register_and_flag(register, flag, db):
    assert lunvex.types.gain_db(register, flag) == db


def test_alarm_bytes_become_named_flags_in_record_order():
    record = r.AlarmRecord()
    assert lunvex.Alarm.from_record(record) == lunvex.Alarm(0)
    record.image_capture_timeout = 1
    record.FPGA_temperature_warning = 1
    record.SFP_rx_power_low = 1
    active = lunvex.Alarm.from_record(record)
    assert active == (lunvex.Alarm.IMAGE_CAPTURE_TIMEOUT | lunvex.Alarm.FPGA_TEMPERATURE_WARNING
                      | lunvex.Alarm.SFP_RX_POWER_LOW)
    assert [member.name for member in lunvex.Alarm] == [n.upper() for n in r.ALARM_NAMES]


def test_properties_addresses_mac_and_texts():
    record = r.CameraProperties.from_buffer_copy(bytes(64))
    record.local_mac_low, record.local_mac_high = 0x33445566, 0x0211
    record.local_ip, record.host_ip = 0x0A000002, 0xC0A80103
    record.manufacturer, record.name = b"LNVX", b"AB"
    properties = lunvex.Properties.from_record(record)
    assert properties.mac_address == "02:11:33:44:55:66"
    assert (properties.camera_ip, properties.host_ip) == ("10.0.0.2", "192.168.1.3")
    assert (properties.manufacturer, properties.name, properties.camera_family) == \
        ("LNVX", "AB", "")


def test_the_host_address_comes_from_the_route():
    assert lunvex.host_address_for("127.20.9.2") == "127.0.0.1"
    with pytest.raises(ValueError, match="not a dotted IPv4"):
        lunvex.host_address_for("camera.local")


@pytest.fixture
def closed():
    return lunvex.Camera("127.20.250.2", "127.20.250.1")


@pytest.mark.parametrize("call, error, message", [
    (lambda c: c.set_exposure(exposure_s="1"), TypeError, "exposure_s must be a number"),
    (lambda c: c.set_exposure(exposure_s=math.nan), ValueError, "NaN"),
    (lambda c: c.set_exposure(exposure_s=-1), lunvex.OutOfRangeError,
     r"exposure_s -1 s is below 0 s, the shortest exposure \(a bias frame\)"),
    (lambda c: c.set_exposure(exposure_s=0.0004), lunvex.OutOfRangeError,
     r"exposure_s 0.0004 s lies between the camera's exposures of 0 s \(a bias frame\) and "
     r"0.001 s; give one of them"),
    (lambda c: c.set_exposure(exposure_s=86401), lunvex.OutOfRangeError,
     "exposure_s 86401 s is above 86400 s, the longest exposure"),
    (lambda c: c.set_exposure(exposure_s=0.05, mode="speed0"), lunvex.RefusedError,
     "exposure_s 0.05 s is below 0.1 s, the shortest exposure at exposure speed 0"),
    (lambda c: c.set_exposure(delay_s=70), lunvex.OutOfRangeError, "0 to 65.535"),
    (lambda c: c.set_exposure(mode="slow"), ValueError, "want one of normal"),
    (lambda c: c.set_exposure(mode=3), ValueError, "want 0, 1"),
    (lambda c: c.set_exposure(mode=True), TypeError, "mode must be"),
    (lambda c: c.set_gain(None), TypeError, "gain_db is required"),
    (lambda c: c.set_gain(-1), lunvex.OutOfRangeError,
     "; gain_db -1 dB is outside 0 to 36 dB \\(in steps of 0.1 dB\\)$"),
    (lambda c: c.set_gain(99), lunvex.OutOfRangeError, "gain_db 99 dB is outside 0 to 36 dB"),
    (lambda c: c.set_gain(36.05), lunvex.OutOfRangeError, "gain_db 36.05 dB is outside"),
    (lambda c: c.set_gain(math.inf), lunvex.OutOfRangeError, "gain_db inf dB is outside"),
    (lambda c: c.set_offset(1.5), TypeError, "whole number"),
    (lambda c: c.set_offset(4096), lunvex.OutOfRangeError,
     "; black_level 4096 is outside 0 to 4095$"),
    (lambda c: c.cooling.enable(None), TypeError, "target_c is required"),
    (lambda c: c.cooling.enable(21), lunvex.OutOfRangeError,
     "; target_c 21 C is outside -20 to 20 C$"),
    (lambda c: c.cooling.enable(-10, option=-1), lunvex.OutOfRangeError,
     "; option -1 is outside 1 to 8$"),
    (lambda c: c.cooling.disable(option=9), lunvex.OutOfRangeError, "option 9 is outside 1 to 8"),
    (lambda c: c.start_exposure_at(__import__("datetime").datetime(2030, 1, 1)), ValueError,
     "aware datetime"),
    (lambda c: c.set_camera_ip("10.0.0"), ValueError, "not a dotted IPv4"),
    (lambda c: c.set_expected_host_ip(None), TypeError, "address is required"),
    (lambda c: c.wait_frame(timeout_s=-1), lunvex.OutOfRangeError, "timeout_s"),
    (lambda c: c.wait_frame(copy="no"), TypeError, "copy must be"),
    (lambda c: next(c.frames(n=-1)), lunvex.OutOfRangeError, "n -1"),
    (lambda c: c.write_eeprom({"serial_number": 1}, 1), ValueError, "missing"),
    (lambda c: c.upgrade_firmware("a\0b"), ValueError, "NUL"),
    (lambda c: c.upgrade_firmware(3.5), TypeError, "must be a path"),
])
def test_bad_arguments_are_named_before_anything_is_sent(closed, call, error, message):
    with pytest.raises(error, match=message):
        call(closed)


@pytest.mark.parametrize("call", [
    lambda c: c.properties, lambda c: c.versions, lambda c: c.exposure,
    lambda c: c.set_exposure(exposure_s=1), lambda c: c.set_gain(1), lambda c: c.set_offset(1),
    lambda c: c.start_exposure(), lambda c: c.stop_exposure(), lambda c: c.arm_trigger(),
    lambda c: c.start_exposure_at(2e9), lambda c: c.cooling.read(),
    lambda c: c.cooling.enable(0), lambda c: c.cooling.disable(), lambda c: c.alarms,
    lambda c: c.print_alarms(), lambda c: c.wait_frame(), lambda c: c.capture(),
    lambda c: next(c.frames()), lambda c: c.stream_statistics(),
    lambda c: c.set_camera_ip("10.0.0.9"), lambda c: c.set_expected_host_ip("10.0.0.9"),
    lambda c: c.reboot(), lambda c: c.factory_reset(), lambda c: c.upgrade_firmware("/x"),
])
def test_every_call_on_a_closed_camera_raises(closed, call):
    with pytest.raises(lunvex.CameraClosedError, match="not open") as caught:
        call(closed)
    assert caught.value.code == -22 and isinstance(caught.value, lunvex.LunvexError)
    assert not closed.is_alive() and not closed.is_open
    closed.close()  # closing a camera that never opened does nothing


EEPROM = """<?xml version="1.0"?>
<eeprom><local_mac_low>0x33445566</local_mac_low><local_mac_high>0x0211</local_mac_high>
<local_ip>167772162</local_ip><host_ip>167772163</host_ip><pixel_data_cam_port>2137</pixel_data_cam_port>
<pixel_data_host_port>2138</pixel_data_host_port><commands_cam_port>2140</commands_cam_port>
<commands_host_port>2139</commands_host_port><factory_offset_correction>7</factory_offset_correction>
<exposure_ms>100</exposure_ms><exposure_delay_ms>0</exposure_delay_ms><black_level>10</black_level>
<gain>0</gain><gain_flag>0</gain_flag><exposure_speed>1</exposure_speed><has_trigger>1</has_trigger>
<serial_number>123456789012</serial_number><manufacturer>LNVX</manufacturer>
<camera_family>CM61</camera_family><name>TEST</name><image_sensor>24832</image_sensor>
<main_board_version>3</main_board_version><power_board_version>2</power_board_version>
<carrier_board_version>1</carrier_board_version><mechanical_hw_version>1</mechanical_hw_version>
<liquid_cooling>0</liquid_cooling><max_sensor_temperature>-5</max_sensor_temperature></eeprom>
"""


def test_eeprom_description_read_and_refused(tmp_path):
    path = tmp_path / "eeprom.xml"
    path.write_text(EEPROM)
    fields = lunvex.read_eeprom_description(path, lunvex.DEFAULT_EEPROM_GUARD_KEY)
    assert list(fields) == list(lunvex.EEPROM_FIELDS)
    assert (fields["serial_number"], fields["name"], fields["local_mac_high"]) == \
        (123456789012, "TEST", 0x0211)
    assert (fields["max_sensor_temperature"], fields["fans_fault_count"]) == (-5, 0)
    # the record goes back into the C record unchanged
    assert bytes(lunvex.camera.eeprom_record(fields)) == \
        bytes(lunvex.camera.eeprom_record(dict(fields)))
    with pytest.raises(lunvex.RefusedError) as refused:
        lunvex.read_eeprom_description(path, 1)
    assert refused.value.code == -1
    with pytest.raises(lunvex.InvalidArgumentError):
        lunvex.read_eeprom_description(tmp_path / "missing.xml", lunvex.DEFAULT_EEPROM_GUARD_KEY)
    path.write_text("<eeprom><local_mac_low>1</local_mac_low></eeprom>")
    with pytest.raises(lunvex.BadReplyError):
        lunvex.read_eeprom_description(path, lunvex.DEFAULT_EEPROM_GUARD_KEY)
    with pytest.raises(ValueError, match="longer than four"):
        lunvex.camera.eeprom_record(dict(fields, name="TOOLONG"))
    with pytest.raises(lunvex.OutOfRangeError):
        lunvex.camera.eeprom_record(dict(fields, gain_flag=256))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the cover is Linux's")
def test_a_view_outliving_its_memory_reads_zeros_and_its_cover_goes_with_it():
    # A private mapping stands in for the library's ring: viewed, freed, then covered.
    libc = _ring._libc()
    length = _ring.FRAME_BYTES + 2 * mmap.PAGESIZE
    base = libc.mmap(None, length, 3, 0x22, -1, 0)
    address = base + 16
    ctypes.memset(address, 0xAB, _ring.FRAME_BYTES)
    views = _ring.SlotViews()
    view = views.view(3, address)
    assert views.view(3, address) is view and not view.flags.writeable
    part = view[100:200, 5:9]
    del view
    assert part[0, 0] == 0xABAB
    spans = views.before_free()
    assert len(spans) == 1 and spans[0][0] == base
    libc.munmap(base, length)
    views.after_free(spans)
    spans.clear()
    assert int(part.sum()) == 0
    assert base in _ring._covers
    del part
    import gc
    gc.collect()
    assert base not in _ring._covers
    assert views.live() == []


def test_where_pages_cannot_be_replaced_close_refuses_while_views_live(monkeypatch):
    buffer = (ctypes.c_uint16 * _ring.FRAME_PIXELS)()
    views = _ring.SlotViews()
    view = views.view(0, ctypes.addressof(buffer))
    monkeypatch.setattr(_ring.sys, "platform", "win32")
    with pytest.raises(BufferError, match="1 zero-copy frame views"):
        views.before_free()
    del view
    assert views.before_free() == []


def test_the_exposure_rule_is_the_one_of_the_tool_and_the_indi_driver():
    """The package's mirror of the exposure rule decides as the C++ rule of the lunvex tool
    and the INDI driver does: limits, milliseconds, refusals and the words of each, for times
    on and between the camera's steps at every exposure speed."""
    from lunvex import _exposure as e
    if not EXPOSURE_PROBE or not os.path.exists(EXPOSURE_PROBE):
        pytest.skip("the exposure rule's probe is not built: set LUNVEX_BUILD")
    times = [i / 10000 for i in range(30)] + [
        -0.0, 0.0996, 0.1, 0.25, 0.0104, 1e-7, 1.2345, 12.3456789, 3600.0015, 86400,
        86400.0004, 86400.0005, 86401, 1e9, 9.99e15, 1e16, 1.5e20, 1e300, 1e-9, 9.9e-10,
        1e-300, -1, -1e-9, -2e20, math.nan, math.inf, -math.inf]
    cases = [(seconds, speed) for seconds in times for speed in (0, 1, 2)]
    result = subprocess.run([EXPOSURE_PROBE], input="".join(f"{t!r} {s}\n" for t, s in cases),
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    limits, *lines = result.stdout.splitlines()
    assert limits.split() == ["limits", str(e.EXPOSURE_STEP_MS), str(e.LONGEST_EXPOSURE_MS),
                              str(e.SHORTEST_SPEED0_EXPOSURE_MS)]
    for (seconds, speed), line in zip(cases, lines, strict=True):
        choice = e.choose_exposure(seconds, speed)
        mine = [choice.fit.value, str(choice.exposure_ms), str(int(choice.below_speed0_minimum)),
                choice.text]
        assert mine == line.split("\t"), f"{seconds!r} s at speed {speed}"


_FRAME = 14916
_WAITS = [
    # (what, status, given up, ready is the given-up frame, broken since, datagrams since,
    #  a new frame half in the ring, verdict)
    ("a complete frame", 0, "NONE", False, 0, _FRAME, False, "TAKE"),
    ("the frame given up, completed late", 0, "NONE", True, 0, 7000, False, "WAIT_AGAIN"),
    ("a datagram lost in the middle", -105, "NONE", False, 1, _FRAME, False, "BROKEN"),
    ("the next frame began and broke the one given up", -105, "BROKEN", False, 1, 1, False,
     "WAIT_AGAIN"),
    ("the one given up broke, counted before the last look", -105, "BROKEN", False, 0, 0, False,
     "WAIT_AGAIN"),
    ("the one given up and the frame waited for both broke", -105, "BROKEN", False, 2, _FRAME,
     False, "BROKEN"),
    ("a frame without its first datagram", -105, "NONE", False, 0, _FRAME - 1, False, "BROKEN"),
    ("a last datagram repeated before the wait", -105, "NONE", False, 0, 0, False, "WAIT_AGAIN"),
    ("a frame half in the ring", -138, "NONE", False, 0, 7000, True, "CHECK_STALLED"),
    ("the frame given up moves again", -138, "OPEN", False, 0, 7000, False, "WAIT_AGAIN"),
    ("datagrams without a first one, no end", -138, "NONE", False, 0, 5000, False, "BROKEN"),
    ("nothing came", -138, "OPEN", False, 0, 0, False, "RAISE"),
    ("the wait itself failed", -5, "NONE", False, 0, 0, False, "RAISE"),
]


@pytest.mark.parametrize("what,status,given_up,late,broken,datagrams,in_ring,verdict", _WAITS,
                         ids=[row[0] for row in _WAITS])
def test_what_a_frame_wait_means(what, status, given_up, late, broken, datagrams, in_ring,
                                 verdict):
    from lunvex import _frame_wait as fw
    facts = fw.Facts(status, fw.GivenUp[given_up], late, broken, datagrams, in_ring)
    assert fw.judge(facts) is fw.Verdict[verdict]


def test_the_slot_of_a_frame_given_up_tells_how_it_ended():
    from lunvex import _frame_wait as fw
    assert [fw.settle(9, now, complete) for now, complete in
            ((9, False), (10, True), (10, False), (12, True))] == \
        [fw.GivenUp.OPEN, fw.GivenUp.COMPLETED, fw.GivenUp.BROKEN, fw.GivenUp.BROKEN]
