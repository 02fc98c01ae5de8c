"""The camera's calls against lunvex-camsim on loopback: each call's main path and the errors
the library reports, raised as exceptions with their codes."""

import datetime as dt
import os
import re
import time
import warnings

import pytest

import lunvex

from conftest import NetBlock, Simulator


@pytest.fixture(scope="module")
def rig(tmp_path_factory):
    """One simulator and one connected camera for the calls that leave them as they were."""
    home = tmp_path_factory.mktemp("data")
    previous = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = str(home)
    block = NetBlock()
    sim = Simulator(block.camera, block.host, "--serial", "4242", "--cooling-rate", "5")
    try:
        with lunvex.Camera(block.camera, block.host) as cam:
            yield sim, cam, home
    finally:
        sim.stop()
        block.release()
        if previous is None:
            os.environ.pop("XDG_DATA_HOME", None)
        else:
            os.environ["XDG_DATA_HOME"] = previous


def test_identity(rig):
    sim, cam, home = rig
    properties = cam.properties
    assert (properties.serial_number, cam.serial_number) == (4242, 4242)
    assert (properties.camera_ip, properties.host_ip) == (sim.camera_ip, sim.host_ip)
    assert (properties.commands_cam_port, properties.pixel_data_host_port) == (2140, 2138)
    versions = cam.versions
    assert re.fullmatch(r"\d+\.\d+\.\d+", str(versions.firmware))
    assert len(versions.fpga.extra) == 12
    assert re.fullmatch(r"\d+\.\d+\.\d+", lunvex.library_version())
    assert cam.is_open and cam.is_alive()
    assert "open" in repr(cam) and sim.camera_ip in repr(cam)
    # every connect records the camera in the setup file of the user's data folder
    assert str(4242) in (home / "Lunvex" / "lunvex_camera_setup.xml").read_text()
    with pytest.raises(lunvex.AlreadyConnectedError) as again:
        cam.open()
    assert again.value.code == -103


ROUNDED_0_0104 = "^exposure_s 0.0104 s is taken as 0.01 s: the camera sets exposures in whole"


@pytest.mark.parametrize("arguments, expected, note", [
    (dict(exposure_s=0.25, delay_s=0.0, mode="normal"), (250, 0, lunvex.ExposureMode.NORMAL),
     None),
    (dict(exposure_s=0.0104), (10, 0, lunvex.ExposureMode.NORMAL), ROUNDED_0_0104),  # ms
    (dict(delay_s=1.5), (10, 1500, lunvex.ExposureMode.NORMAL), None),      # the rest kept
    (dict(mode=lunvex.ExposureMode.FAST), (10, 1500, lunvex.ExposureMode.FAST), None),
    (dict(mode="speed0", exposure_s=0.1, delay_s=0), (100, 0, lunvex.ExposureMode.SPEED0),
     None),
    (dict(mode="normal", exposure_s=0), (0, 0, lunvex.ExposureMode.NORMAL), None),  # bias
    (dict(mode=1, exposure_s=0.1), (100, 0, lunvex.ExposureMode.NORMAL), None),
])
def test_exposure_settings_in_sequence(rig, arguments, expected, note):
    _, cam, _ = rig
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        config = cam.set_exposure(**arguments)
    notes = [str(w.message) for w in caught if w.category is lunvex.ExposureRoundedWarning]
    assert (re.match(note, notes[0]) and len(notes) == 1) if note else notes == []
    assert (config.exposure_ms, config.delay_ms, config.mode) == expected
    assert cam.exposure == config
    assert config.exposure_s == expected[0] / 1000


@pytest.mark.parametrize("gain_db, register, flag", [
    (0, 0, 0), (6.0, 2043, 0), (10.0, 93, 1), (36.0, 3894, 1)])
def test_gain(rig, gain_db, register, flag):
    _, cam, _ = rig
    cam.set_gain(gain_db)
    config = cam.exposure
    assert (config.gain_register, config.gain_flag) == pytest.approx((register, flag), abs=1)
    assert config.gain_db == pytest.approx(gain_db, abs=0.1)


def test_offset_and_the_library_range_errors(rig):
    _, cam, _ = rig
    cam.set_offset(4095)
    assert cam.exposure.black_level == 4095
    cam.set_offset(0)
    cases = [
        (lambda: cam.set_offset(4096), lunvex.OutOfRangeError, -34),
        (lambda: cam.set_gain(36.1), lunvex.OutOfRangeError, -34),
        (lambda: cam.cooling.enable(21), lunvex.OutOfRangeError, -34),
        (lambda: cam.cooling.enable(0, option=9), lunvex.OutOfRangeError, -34),
        (lambda: cam.cooling.disable(option=0), lunvex.OutOfRangeError, -34),
        (lambda: cam.start_exposure_at(time.time() + 1), lunvex.OutOfRangeError, -34),
        (lambda: cam.set_exposure(mode="speed0", exposure_s=0.05), lunvex.RefusedError, -1),
    ]
    for call, error, code in cases:
        with pytest.raises(error) as caught:
            call()
        assert caught.value.code == code and caught.value.name == lunvex.status_name(code)
    # nothing of the refused settings reached the camera
    config = cam.exposure
    assert (config.black_level, config.exposure_ms) == (0, 100)


def test_a_refused_start_time_is_told_in_utc_and_seconds(rig):
    _, cam, _ = rig
    for offset_s, words in ((-3.0, r"3\.\d s ago"), (1.0, r"only [01]\.\d s ahead")):
        when = time.time() + offset_s
        with pytest.raises(lunvex.OutOfRangeError) as caught:
            cam.start_exposure_at(when)
        day = dt.datetime.fromtimestamp(when, dt.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
        assert re.fullmatch(rf"start an exposure at {day}\.\d{{6}} UTC: LUNVEX_ERANGE \(-34\): "
                            rf".*; that is {words} by this host's clock; a timed start must lie "
                            rf"at least 5 s ahead", str(caught.value)), str(caught.value)


def test_cooling(rig):
    _, cam, _ = rig
    assert cam.cooling.target_c is None
    start = cam.cooling.read()
    assert start.temperature_c == pytest.approx(22, abs=0.5)
    cam.cooling.enable(-10)
    assert cam.cooling.target_c == -10
    deadline = time.monotonic() + 20
    while cam.cooling.temperature_c > 15 and time.monotonic() < deadline:
        time.sleep(0.2)
    assert cam.cooling.temperature_c <= 15 and cam.cooling.power_percent > 0
    cam.cooling.disable()
    assert cam.cooling.target_c is None


def test_alarms(rig, capfd):
    sim, cam, _ = rig
    assert cam.alarms == lunvex.Alarm(0)
    sim.command("alarm 0x801")
    deadline = time.monotonic() + 10
    while cam.alarms == lunvex.Alarm(0) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert cam.alarms == lunvex.Alarm.IMAGE_CAPTURE_TIMEOUT | lunvex.Alarm.SFP_RX_POWER_LOW
    capfd.readouterr()
    cam.print_alarms()
    printed = capfd.readouterr().out.splitlines()
    assert printed == ["Camera 4242 alarm: image_capture_timeout",
                       "Camera 4242 alarm: SFP_rx_power_low"]
    sim.command("alarm 0")


def test_stored_addresses(rig):
    sim, cam, _ = rig
    cam.set_camera_ip(" 127.20.250.7")
    cam.set_expected_host_ip("127.20.250.8")
    properties = cam.properties
    assert (properties.camera_ip, properties.host_ip) == ("127.20.250.7", "127.20.250.8")
    cam.set_camera_ip(sim.camera_ip)
    cam.set_expected_host_ip(sim.host_ip)
    assert cam.properties.camera_ip == sim.camera_ip


def test_eeprom_written_whole(rig, tmp_path):
    _, cam, _ = rig
    with pytest.raises(lunvex.RefusedError):
        cam.write_eeprom({name: 0 if name not in ("manufacturer", "camera_family", "name")
                          else "" for name in lunvex.EEPROM_FIELDS}, key=1)
    before = cam.properties
    fields = {name: getattr(before, name) for name in lunvex.EEPROM_FIELDS
              if hasattr(before, name)}
    mac = int(before.mac_address.replace(":", ""), 16)
    fields.update(local_mac_low=mac & 0xFFFFFFFF, local_mac_high=mac >> 32,
                  local_ip=int.from_bytes(bytes(map(int, before.camera_ip.split("."))), "big"),
                  host_ip=int.from_bytes(bytes(map(int, before.host_ip.split("."))), "big"),
                  has_trigger=int(before.has_trigger), liquid_cooling=0, serial_number=777)
    for name in lunvex.EEPROM_FIELDS[lunvex.EEPROM_FIELDS.index("liquid_cooling") + 1:]:
        fields[name] = 0
    cam.write_eeprom(fields, key=lunvex.DEFAULT_EEPROM_GUARD_KEY)
    after = cam.properties
    assert after.serial_number == 777
    assert after == lunvex.Properties(**{**before.__dict__, "serial_number": 777})
    cam.write_eeprom(dict(fields, serial_number=4242), key=lunvex.DEFAULT_EEPROM_GUARD_KEY)


def test_stream_statistics_where_the_library_has_them(rig):
    _, cam, _ = rig
    statistics = cam.stream_statistics()
    if not lunvex._extensions.available("lunvex_camera_get_stream_statistics"):
        assert statistics is None
        return
    assert statistics.frames_broken == 0 and statistics.receive_buffer_bytes > 0


def test_connect_failures(net, data_home):
    # No adapter holds the host address: the socket's bind fails with the system's errno.
    with pytest.raises(lunvex.LunvexError) as unbound:
        lunvex.Camera(net.camera, "192.0.2.1").open()
    assert unbound.value.code == -99 and unbound.value.name in ("errno 99", "EADDRNOTAVAIL")
    # Nobody answers: the first request of the connect times out.
    started = time.monotonic()
    cam = lunvex.Camera(net.camera, net.host)
    with pytest.raises(lunvex.CameraTimeoutError) as silent:
        cam.open()
    assert silent.value.code == -138 and isinstance(silent.value, TimeoutError)
    assert 4.5 < time.monotonic() - started < 30
    assert not cam.is_open


# Where the simulator sends its frames, how the camera is named, and what the connection
# must end up with. 127.0.0.1 is what the route to any loopback camera picks; a block of our
# own keeps the simulator's camera address apart.
HOST_CASES = [
    ("the route's address is the stored one", "127.0.0.1", "{camera}", "127.0.0.1", None),
    ("the stored address, not the route's", "{host}", "{camera}", "{host}", None),
    ("named as CAMERA@HOST", "{host}", "{camera}@{host}", "{host}", None),
    ("stored where nobody listens: the route's, with the address to add", "10.255.255.1",
     "{camera}", "127.0.0.1",
     r"sends its frames to 10\.255\.255\.1, which no adapter of this machine holds: ip addr "
     r"add 10\.255\.255\.1/24 dev ADAPTER"),
]


@pytest.mark.parametrize("what,expects,name,connected,warning", HOST_CASES,
                         ids=[case[0] for case in HOST_CASES])
def test_the_host_address_comes_from_the_camera(data_home, what, expects, name, connected,
                                                warning):
    block = NetBlock()
    fill = dict(camera=block.camera, host=block.host)
    sim = Simulator(block.camera, expects.format(**fill), "--no-announce")
    try:
        cam = lunvex.Camera(name.format(**fill))
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                cam.open()
        except lunvex.LunvexError as error:
            if error.code == -98:
                pytest.skip("another program holds 127.0.0.1's camera ports")
            raise
        try:
            told = [str(w.message) for w in caught if issubclass(w.category, UserWarning)]
            assert (any(re.search(warning, m) for m in told) if warning else not told), told
            assert cam.host_ip == connected.format(**fill)
            if not warning:  # frames arrive where the connection listens
                cam.set_exposure(exposure_s=0.01, mode="normal")
                assert cam.capture(timeout_s=30).data.shape == (6380, 9576)
        finally:
            cam.close()
    finally:
        sim.stop()
        block.release()


def test_a_camera_error_status(net, data_home):
    sim = Simulator(net.camera, net.host, "--fault", "status 1 on=6.1 undone")
    try:
        with lunvex.Camera(net.camera, net.host) as cam:
            with pytest.raises(lunvex.CameraIOError) as refused:
                cam.cooling.enable(-5)
            assert refused.value.code == -5 and "enable cooling" in str(refused.value)
            assert cam.cooling.target_c is None
    finally:
        sim.stop()
