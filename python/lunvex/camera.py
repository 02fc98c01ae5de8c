"""The camera: connection, settings, cooling, frames and maintenance."""

from __future__ import annotations

import ctypes
import datetime as _dt
import math
import os
import socket
import time
import warnings
import weakref
from typing import Iterator, Mapping, Optional, Union

from . import _checks
from . import _constants
from . import _exposure
from . import _library
from . import _records as r
from . import _statistics
from ._session import Counters, _Session
from .errors import EREFUSED, ERANGE, ESRCH, ETIMEDOUT, LunvexError, check, error_for
from .frames import Frame
from .types import (Alarm, ExposureConfig, ExposureMode, Properties, StreamStatistics,
                    TemperaturePower, Version, Versions)

COMMAND_PORT = 2140
# The library refuses a timed start less than this far ahead of the host's clock.
TIMED_START_LEAD_S = 5.0
NEEDS_A_START = ("in normal mode each frame needs a start of its own: use frames(n, "
                 "expose=True), or fast mode with start_exposure() before frames(n)")


def _utc_text(microseconds: int) -> str:
    """A time of the host's clock in words: its UTC date and time to the microsecond."""
    try:
        when = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc) + \
            _dt.timedelta(microseconds=microseconds)
    except OverflowError:
        return f"{microseconds / 1e6:g} s since 1970-01-01 UTC"
    return when.strftime("%Y-%m-%d %H:%M:%S.%f UTC")


def _too_soon(microseconds: int) -> str:
    ahead = microseconds / 1e6 - time.time()
    where = f"only {ahead:.1f} s ahead" if ahead >= 0 else f"{-ahead:.1f} s ago"
    return (f"that is {where} by this host's clock; a timed start must lie at least "
            f"{TIMED_START_LEAD_S:g} s ahead")


def _exposure_for(seconds: float, speed: ExposureMode, note: bool = False) -> float:
    """The exposure the camera takes for `seconds` at `speed` (the rule the lunvex tool and
    the INDI driver apply), or the refusal raised; with `note` a rounding is warned of."""
    choice = _exposure.choose_exposure(seconds, int(speed))
    if choice.fit is _exposure.ExposureFit.REFUSED:
        code = EREFUSED if choice.below_speed0_minimum else ERANGE
        raise error_for(code, detail=f"exposure_s {choice.text}")
    if note and choice.fit is _exposure.ExposureFit.ROUNDED:
        warnings.warn(f"exposure_s {choice.text}", _exposure.ExposureRoundedWarning,
                      stacklevel=3)
    return choice.seconds


def host_address_for(camera_ip: str) -> str:
    """The local address that the system's routes use to reach `camera_ip`. Nothing is sent:
    connecting a UDP socket only picks the route."""
    camera_ip = _checks.address(camera_ip, "camera_ip")
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.connect((camera_ip, COMMAND_PORT))
            return probe.getsockname()[0]
    except OSError as error:
        raise LunvexError(ESRCH, f"find the host address for camera {camera_ip}",
                          str(error)) from None


def receives(address: str) -> bool:
    """Whether this machine receives datagrams sent to `address`: an adapter holds it, or it
    lies in loopback's prefix (all of 127.0.0.0/8). Binding is the kernel's own answer."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind((address, 0))
            return True
    except OSError:
        return False


def _camera_and_host(camera_ip: str, host_ip: Optional[str]) -> "tuple[str, Optional[str]]":
    """`camera_ip` may be CAMERA@HOST, as the lunvex tool takes it."""
    if isinstance(camera_ip, str) and "@" in camera_ip:
        camera_ip, named = camera_ip.rsplit("@", 1)
        named = _checks.address(named, "the host after @")
        if host_ip is not None and _checks.address(host_ip, "host_ip") != named:
            raise ValueError(f"camera {camera_ip}@{named} names host {named}, host_ip "
                             f"{host_ip}; give one of them")
        host_ip = named
    return (_checks.address(camera_ip, "camera_ip"),
            None if host_ip is None else _checks.address(host_ip, "host_ip"))


def _host_problem(camera_ip: str, stored: str, used: str, given: bool) -> str:
    """What to tell when the camera's frames go to `stored` while `used` was connected from."""
    if receives(stored):
        return (f"camera {camera_ip} sends its frames to {stored}, not to {used}: connect with "
                f"host_ip={stored!r} (or {camera_ip}@{stored})")
    return (f"camera {camera_ip} sends its frames to {stored}, which no adapter of this machine "
            f"holds: ip addr add {stored}/24 dev ADAPTER (the adapter facing the camera)" +
            ("" if given else f", or store an address this machine holds with "
             f"set_expected_host_ip(ADDRESS) and reboot()"))


class Cooling:
    """The camera's sensor cooling: `camera.cooling`.

    >>> cam.cooling.enable(target_c=-10)        # doctest: +SKIP
    >>> cam.cooling.temperature_c               # doctest: +SKIP
    """

    def __init__(self, session: _Session) -> None:
        self._session = session

    @property
    def target_c(self) -> Optional[float]:
        """The set point given to `enable` through this object, None while cooling is off
        (the camera does not report its set point)."""
        return self._session.cooling_setpoint

    def enable(self, target_c: int, option: int = 1) -> None:
        """Switches cooling on towards `target_c`, -20 to 20 whole degrees Celsius; `option`
        1 to 8 is passed to the camera."""
        target = _checks.integer(target_c, "target_c", -20, 20, "C")
        option = _checks.integer(option, "option", 1, 8)
        self._session.call(f"enable cooling to {target} C", "lunvex_camera_enable_cooling",
                           target, option)
        self._session.cooling_setpoint = float(target)

    def disable(self, option: int = 1) -> None:
        """Switches cooling off; `option` 1 to 8 is passed to the camera."""
        option = _checks.integer(option, "option", 1, 8)
        self._session.call("disable cooling", "lunvex_camera_disable_cooling", option)
        self._session.cooling_setpoint = None

    def read(self) -> TemperaturePower:
        """Reads sensor temperature and cooler power in one request."""
        record = r.TempPower()
        self._session.call("read temperature and power", "lunvex_camera_get_temp_power",
                           ctypes.byref(record))
        return TemperaturePower(record.temperature, record.power)

    @property
    def temperature_c(self) -> float:
        """The sensor temperature in degrees Celsius (one request)."""
        return self.read().temperature_c

    @property
    def power_percent(self) -> float:
        """The cooler power in percent (one request)."""
        return self.read().power_percent


class Camera:
    """A camera on the network, or lunvex-camsim.

    >>> with lunvex.Camera("10.0.0.2") as cam:          # doctest: +SKIP
    ...     cam.set_exposure(exposure_s=0.1, mode="normal")
    ...     frame = cam.capture()
    ...     frame.save("frame.fits")

    `camera_ip` is the camera's IPv4 address, or CAMERA@HOST; `host_ip` the address of this
    host to connect from. Without it, the host address the camera stores is used (the camera
    sends its frames there, whatever address its commands came from) when this machine holds
    it; when it does not, the connection stays on the address the routes pick and a
    `UserWarning` names where the frames go and the `ip addr add` that would receive them.
    Connecting (on `with` or `open()`)
    takes at least five seconds and reserves the 1.95 GB frame ring; closing (at the end of
    the `with`, or `close()`) releases it. Every failure raises `lunvex.LunvexError` (or a
    subclass per status) with `code`, `name` and `text`.

    Calls may come from several threads; they are serialised by the library. A frame wait
    releases the interpreter, so other Python threads run while it blocks. `close()` waits
    for calls in progress to return.
    """

    def __init__(self, camera_ip: str, host_ip: Optional[str] = None, *,
                 library: Optional[str] = None) -> None:
        self.camera_ip, given = _camera_and_host(camera_ip, host_ip)
        self.host_ip: Optional[str] = given
        self._host_given = given is not None
        self._session = _Session(_library.load(library))
        self.cooling = Cooling(self._session)
        # Closes the connection when the object is collected without close(): the session
        # outlives it as long as frames refer to it, the ring does not.
        self._finalizer = weakref.finalize(self, self._session.disconnect)

    # --- connection -------------------------------------------------------------------------

    def open(self) -> "Camera":
        """Connects (at least five seconds) and reads the camera's identity."""
        if self.is_open:
            raise error_for(-103, f"connect to camera {self.camera_ip}")
        if not self._host_given:
            self.host_ip = host_address_for(self.camera_ip)
        self._session.connect(self.camera_ip, self.host_ip)
        try:
            properties = self._on_stored_host(self.properties)
            self._session.serial_number = properties.serial_number
            self._session.instrument = " ".join(
                part for part in (properties.manufacturer, properties.camera_family,
                                  properties.name) if part) or "LunvexClient camera"
            self._session.versions = self.versions
            self._session.exposure = self.exposure
        except BaseException:
            self.close()
            raise
        return self

    def _on_stored_host(self, properties: Properties) -> Properties:
        """Moves the connection to the host address the camera stores, when that is this
        machine's and was not given otherwise; warns when its frames would not arrive."""
        stored = properties.host_ip
        if stored == self.host_ip:
            return properties
        if not self._host_given and receives(stored):
            self._session.disconnect()  # the camera takes one connection
            self.host_ip = stored
            self._session.connect(self.camera_ip, stored)
            return self.properties
        warnings.warn(_host_problem(self.camera_ip, stored, str(self.host_ip),
                                    self._host_given), stacklevel=3)
        return properties

    def close(self) -> None:
        """Disconnects and releases the frame ring; waits for calls in progress. Zero-copy
        frames raise from now on. Closing a closed camera does nothing."""
        self._session.disconnect()

    def __enter__(self) -> "Camera":
        return self.open()

    def __exit__(self, *_exc: object) -> None:
        self.close()

    @property
    def is_open(self) -> bool:
        """True between open() and close()."""
        return self._session.gate._open

    def is_alive(self) -> bool:
        """True when the camera answers both version queries (up to ten seconds when it is
        silent); False for a closed camera."""
        if not self.is_open:
            return False
        return bool(self._session.inside("check the connection", lambda: self._session.lib.
                                         is_lunvex_camera_connected(self._session.handle)))

    def __repr__(self) -> str:
        state = "open" if self.is_open else "closed"
        return f"<lunvex.Camera {self.camera_ip} from {self.host_ip} {state}>"

    # --- identity ---------------------------------------------------------------------------

    @property
    def properties(self) -> Properties:
        """The camera's stored properties (one request; nothing is cached)."""
        record = r.CameraProperties()
        self._session.call("read the properties", "lunvex_camera_get_properties",
                           ctypes.byref(record))
        return Properties.from_record(record)

    @property
    def versions(self) -> Versions:
        """The FPGA and firmware versions (two requests)."""
        record = r.VersionInfo()
        self._session.call("read the versions", "lunvex_camera_get_firmware_version",
                           ctypes.byref(record))
        return Versions(Version.from_record(record.fpga_version),
                        Version.from_record(record.firmware_version))

    @property
    def serial_number(self) -> Optional[int]:
        """The serial number read at open()."""
        return self._session.serial_number

    # --- exposure ---------------------------------------------------------------------------

    @property
    def exposure(self) -> ExposureConfig:
        """The camera's exposure configuration (one request)."""
        record = r.ExposureRecord()
        self._session.call("read the exposure configuration",
                           "lunvex_camera_get_exposure_config", ctypes.byref(record))
        config = ExposureConfig.from_record(record)
        self._session.exposure = config
        return config

    def set_exposure(self, *, exposure_s: Optional[float] = None,
                     delay_s: Optional[float] = None,
                     mode: Union[ExposureMode, int, str, None] = None) -> ExposureConfig:
        """Sets exposure time and delay in seconds and the mode ("normal", "fast", or an
        ExposureMode); what is not given stays as the camera has it. Returns the configuration
        now in force.

        The camera takes exposure times of 0 s (a bias frame) to 86400 s in whole
        milliseconds: another time is taken as the nearest millisecond with an
        ExposureRoundedWarning, except one that would become 0 s, which is refused
        (OutOfRangeError, naming the nearest times it takes). Mode SPEED0 refuses times below
        0.1 s (RefusedError). The delay is rounded to milliseconds."""
        # Arguments first, so that a bad value is named before anything is asked of the camera.
        exposure = None if exposure_s is None else _checks.number(
            exposure_s, "exposure_s", -math.inf, math.inf, "s")
        delay = None if delay_s is None else _checks.number(delay_s, "delay_s", 0.0, 65.535, "s")
        speed = None if mode is None else ExposureMode.parse(mode)
        if exposure is not None:
            _exposure_for(exposure, ExposureMode.NORMAL if speed is None else speed)
        if exposure is None or delay is None or speed is None:
            current = self.exposure
            exposure = current.exposure_s if exposure is None else exposure
            delay = current.delay_s if delay is None else delay
            speed = ExposureMode(current.mode) if speed is None else speed
        exposure = _exposure_for(exposure, speed, note=True)
        self._session.call(f"set the exposure to {exposure:g} s, delay {delay:g} s, "
                           f"{speed.name.lower()} mode", "lunvex_camera_set_exposure",
                           int(speed), exposure, delay)
        return self.exposure

    def set_gain(self, gain_db: float) -> None:
        """Sets the gain, 0 to 36.0 dB in steps of 0.1 dB (rounded to the nearest step)."""
        tenths = _checks.steps(gain_db, "gain_db", 0.0, _constants.GAIN_TENTHS_DB_MAX / 10, 0.1,
                               "dB")
        self._session.call(f"set the gain to {tenths / 10:g} dB", "lunvex_camera_set_gain",
                           tenths)
        self.exposure

    def set_offset(self, black_level: int) -> None:
        """Sets the black level, 0 to 4095."""
        level = _checks.integer(black_level, "black_level", 0, _constants.BLACK_LEVEL_MAX)
        self._session.call(f"set the black level to {level}", "lunvex_camera_set_offset", level)
        self.exposure

    def start_exposure(self) -> None:
        """Starts an exposure now: one frame in normal mode, frames until stopped in fast
        mode."""
        self._session.call("start an exposure", "lunvex_camera_start_exposure")

    def stop_exposure(self) -> None:
        """Stops the exposures; takes five seconds, for the camera to settle."""
        self._session.call("stop the exposures", "lunvex_camera_stop_exposure")

    def start_exposure_at(self, when: Union[_dt.datetime, float]) -> None:
        """Starts an exposure at a time of this host's clock, at least five seconds ahead: an
        aware datetime, or seconds since 1970-01-01 UTC as time.time() gives them."""
        if isinstance(when, _dt.datetime):
            if when.tzinfo is None:
                raise ValueError("when must be an aware datetime (e.g. with tzinfo=timezone.utc)")
            epoch = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
            microseconds = (when - epoch) // _dt.timedelta(microseconds=1)
        else:
            microseconds = round(_checks.number(when, "when", -9.2e12, 9.2e12, "s") * 1e6)
        operation = f"start an exposure at {_utc_text(microseconds)}"
        status = self._session.raw(operation, "lunvex_camera_start_exposure_at_time_us",
                                   microseconds)
        # The library refuses a start that is not far enough ahead without saying by how much.
        check(status, operation, _too_soon(microseconds) if status == ERANGE else "")

    def arm_trigger(self) -> None:
        """Arms one exposure on the camera's next electrical trigger (takes one second)."""
        self._session.call("arm the trigger", "lunvex_camera_arm_single_electrical_trigger")

    # --- frames -----------------------------------------------------------------------------

    def wait_frame(self, timeout_s: Optional[float] = None, copy: bool = True,
                   read_temperature: bool = False) -> Frame:
        """Waits for the next frame and returns it.

        Each of the library's waits lasts exposure + delay + 3 s (or until a timed start + 3
        s). With `timeout_s` None one such wait is made; otherwise waits are repeated until a
        frame comes or `timeout_s` has passed (it may run over by one wait). Raises
        CameraTimeoutError when no frame came, IncompleteFrameError for a frame that arrived
        incomplete, FrameOverwrittenError when copy=True and the slot was reused before the
        copy was done. `copy=False` gives a view of the ring slot (see Frame). With
        `read_temperature` the sensor temperature is read for the frame's header."""
        if not isinstance(copy, bool):
            raise TypeError("copy must be True or False")
        deadline = _checks.optional_timeout(timeout_s)
        if deadline is not None:
            deadline += time.monotonic()
        session = self._session
        while True:
            try:
                slot, timestamp = session.wait()
                break
            except LunvexError as error:
                if error.code != ETIMEDOUT or deadline is None or time.monotonic() >= deadline:
                    raise
        seal = session.seal(slot, timestamp)
        view = session.slot_view(slot)
        pixels = session.copy_out(slot, seal, view) if copy else view
        exposure = session.exposure
        frame = Frame(session, slot, timestamp, session.counters.delivered, exposure, pixels,
                      copy, seal)
        session.counters.delivered += 1
        if read_temperature:
            frame.sensor_temperature_c = self.cooling.temperature_c
        return frame

    def capture(self, timeout_s: Optional[float] = None, copy: bool = True,
                read_temperature: bool = False) -> Frame:
        """Starts one exposure and waits for its frame (normal mode)."""
        self.start_exposure()
        return self.wait_frame(timeout_s, copy, read_temperature)

    def frames(self, n: Optional[int] = None, *, timeout_s: Optional[float] = None,
               copy: bool = True, expose: bool = False, skip_broken: bool = False,
               read_temperature: bool = False) -> Iterator[Frame]:
        """Yields `n` frames (endlessly for None) as they arrive.

        The frames come from whatever started the camera: `start_exposure()` in fast mode,
        `start_exposure_at()`, `arm_trigger()`; with `expose=True` each frame is started here
        (normal mode). `timeout_s`, `copy` and `read_temperature` are as for wait_frame. An
        incomplete frame raises IncompleteFrameError, or is skipped with `skip_broken`; every
        frame lost either way is counted in `counters`.

        >>> cam.set_exposure(exposure_s=0.1, mode="fast")   # doctest: +SKIP
        >>> cam.start_exposure()                            # doctest: +SKIP
        >>> for frame in cam.frames(100):                   # doctest: +SKIP
        ...     total += frame.data.mean()
        >>> cam.stop_exposure()                             # doctest: +SKIP
        """
        if n is not None:
            n = _checks.integer(n, "n", 0, 2**63 - 1)
        delivered = 0
        while n is None or delivered < n:
            try:
                if expose:
                    frame = self.capture(timeout_s, copy, read_temperature)
                else:
                    frame = self.wait_frame(timeout_s, copy, read_temperature)
            except LunvexError as error:
                if skip_broken and error.code == -105:
                    continue
                if error.code == ETIMEDOUT and not expose and self._session.exposure is not None \
                        and self._session.exposure.mode == ExposureMode.NORMAL:
                    raise error_for(ETIMEDOUT, error.operation, NEEDS_A_START) from None
                raise
            delivered += 1
            yield frame

    @property
    def counters(self) -> Counters:
        """Frames delivered, broken, overwritten and missed in this object's waits."""
        return self._session.counters

    def stream_statistics(self) -> Optional[StreamStatistics]:
        """The pixel stream since connect, or None where the library lacks the export."""
        record = self._session.inside("read the stream statistics",
                                      lambda: _statistics.stream_statistics(
                                          self._session.handle))
        if record is None:
            return None
        return StreamStatistics(*(getattr(record, name) for name, _ in record._fields_))

    # --- alarms -----------------------------------------------------------------------------

    @property
    def alarms(self) -> Alarm:
        """The active alarms as a combination of Alarm flags (Alarm(0): none)."""
        record = r.AlarmRecord()
        self._session.call("read the alarms", "lunvex_camera_get_alarms", ctypes.byref(record))
        return Alarm.from_record(record)

    def print_alarms(self) -> None:
        """Reads the alarms and lets the library print them to the process's standard output
        (the C library's, which a notebook does not show)."""
        record = r.AlarmRecord()
        self._session.call("read the alarms", "lunvex_camera_get_alarms", ctypes.byref(record))
        self._session.call("print the alarms", "lunvex_camera_print_alarms",
                           ctypes.byref(record))

    # --- addressing and maintenance ---------------------------------------------------------

    def set_camera_ip(self, address: str) -> None:
        """Stores a new camera address, effective from the camera's next start."""
        address = _checks.address(address, "address")
        self._session.call(f"store camera address {address}", "lunvex_camera_set_camera_ip",
                           address.encode())

    def set_expected_host_ip(self, address: str) -> None:
        """Stores the host address the camera expects, effective from its next start."""
        address = _checks.address(address, "address")
        self._session.call(f"store expected host address {address}",
                           "lunvex_camera_set_expected_host_ip", address.encode())

    def reboot(self) -> None:
        """Restarts the camera and reconnects to its stored addresses (over ten seconds).
        Frames taken before become invalid."""
        self._reconnecting("reboot the camera", "lunvex_camera_reboot")

    def factory_reset(self) -> None:
        """Stores the factory addresses (camera 10.0.0.2, host 10.0.0.3) and reboots."""
        self._reconnecting("factory reset", "lunvex_camera_factory_reset")

    def upgrade_firmware(self, path: Union[str, os.PathLike]) -> None:
        """Loads a firmware image into the camera and reboots it; minutes. The library prints
        its progress to the process's standard output."""
        raw = _checks.path(path, "path")
        self._reconnecting(f"upgrade the firmware from {os.fsdecode(raw)}",
                           "lunvex_camera_upgrade_firmware", raw)

    def write_eeprom(self, fields: Mapping[str, Union[int, str]], key: int) -> None:
        """Writes the camera's whole stored properties image: `fields` names every field of
        the EEPROM record (see read_eeprom_description); `key` is the build's guard key."""
        record = eeprom_record(fields)
        key = _checks.integer(key, "key", 0, 2**32 - 1)
        self._session.call("write the EEPROM", "lunvex_camera_set_eeprom_data",
                           ctypes.byref(record), key)

    def _reconnecting(self, operation: str, name: str, *arguments: object) -> None:
        # The library disconnects and reconnects the handle inside the call, freeing the ring
        # and taking a new one, maybe at the same addresses: no view may point into it then.
        session = self._session
        session.gate.enter(operation)
        try:
            if session.views.live():
                raise BufferError(f"{operation}: zero-copy frame views are still referenced; "
                                  "delete them first (the ring is freed on the way)")
            try:
                status = getattr(session.lib, name)(session.handle, *arguments)
            finally:
                session.new_ring()
        finally:
            session.gate.leave()
        check(status, operation)


EEPROM_FIELDS = tuple(name for name, _ in r.EepromRecord._fields_)


def eeprom_record(fields: Mapping[str, Union[int, str]]) -> r.EepromRecord:
    if not isinstance(fields, Mapping):
        raise TypeError("fields must be a mapping of EEPROM field names to values")
    unknown = set(fields) - set(EEPROM_FIELDS)
    missing = set(EEPROM_FIELDS) - set(fields)
    if unknown or missing:
        raise ValueError(f"EEPROM fields: unknown {sorted(unknown)}, missing {sorted(missing)}")
    record = r.EepromRecord()
    for name, kind in r.EepromRecord._fields_:
        value = fields[name]
        if issubclass(kind, ctypes.Array):
            raw = _checks.text(value, name)
            if len(raw) > 4:
                raise ValueError(f"{name} {value!r} is longer than four bytes")
            setattr(record, name, raw)
        else:
            bits = ctypes.sizeof(kind) * 8
            signed = kind(-1).value < 0
            low, high = (-2**(bits - 1), 2**(bits - 1) - 1) if signed else (0, 2**bits - 1)
            setattr(record, name, _checks.integer(value, name, low, high))
    return record


def eeprom_fields(record: r.EepromRecord) -> dict:
    out = {}
    for name, kind in r.EepromRecord._fields_:
        value = getattr(record, name)
        out[name] = value.decode("ascii", "replace") if isinstance(value, bytes) else value
    return out


def read_eeprom_description(path: Union[str, os.PathLike], key: int) -> dict:
    """Reads an EEPROM description file into a dict of the record's fields, for
    Camera.write_eeprom. `key` is the build's guard key."""
    library = _library.load()
    record = r.EepromRecord()
    key = _checks.integer(key, "key", 0, 2**32 - 1)
    check(library.lunvex_camera_set_eeprom_data_file(_checks.path(path, "path"),
                                                     ctypes.byref(record), key),
          f"read the EEPROM description {os.fsdecode(path)}")
    return eeprom_fields(record)


def discover() -> list:
    """The cameras behind this host's adapters of 10 Gbit/s or more, as CameraAddress
    values. Each camera found costs a five-second connect; a neighbour that does not answer,
    a five-second time-out. Raises LunvexError (LUNVEX_EIO) when the host's neighbour table
    cannot be read or is empty."""
    from .types import CameraAddress
    library = _library.load()
    array = ctypes.POINTER(r.CameraAddress)()
    count = ctypes.c_size_t()
    check(library.lunvex_get_cameras(ctypes.byref(array), ctypes.byref(count)),
          "discover cameras")
    try:
        return [CameraAddress(array[i].camera_ip.decode(), array[i].host_ip.decode())
                for i in range(count.value)]
    finally:
        if array:
            _library.c_free(ctypes.cast(array, ctypes.c_void_p))


def library_version() -> str:
    """The version text of the loaded libLunvexClient, e.g. "2.0.0"."""
    library = _library.load()
    text = ctypes.create_string_buffer(64)
    check(library.lunvex_client_get_version(text, len(text)), "read the library version")
    return text.value.decode()
