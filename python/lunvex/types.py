"""Read-only value objects for what the camera reports."""

from __future__ import annotations

import enum
import ipaddress
import math
from dataclasses import dataclass
from typing import Union

from . import _constants as c
from . import _records as r


class ExposureMode(enum.IntEnum):
    """The exposure speed of the camera. NORMAL takes one frame per start; FAST streams frame
    after frame from one start until a stop; SPEED0 is the camera's own third mode, for which
    the library insists on exposures of at least 0.1 s."""

    SPEED0 = c.SPEED_0
    NORMAL = c.SPEED_NORMAL
    FAST = c.SPEED_FAST

    @classmethod
    def parse(cls, mode: Union["ExposureMode", int, str]) -> "ExposureMode":
        if isinstance(mode, str):
            try:
                return cls[mode.upper()]
            except KeyError:
                raise ValueError(f"mode {mode!r}: want one of normal, fast, speed0") from None
        if isinstance(mode, bool) or not isinstance(mode, int):
            raise TypeError(f"mode must be an ExposureMode, int or str, not {type(mode).__name__}")
        try:
            return cls(mode)
        except ValueError:
            raise ValueError(f"mode {mode}: want 0, 1 (normal) or 2 (fast)") from None


class Alarm(enum.Flag):
    """The camera's twelve alarm flags; `camera.alarms` is a combination of them, `Alarm(0)`
    when none is active."""

    IMAGE_CAPTURE_TIMEOUT = enum.auto()
    IMAGE_SEND_TIMEOUT = enum.auto()
    COMMAND_REPLY_TIMEOUT = enum.auto()
    IMAGE_SENSOR_POWERUP_FAULT = enum.auto()
    WRONG_TEMPERATURE_FAILURE = enum.auto()
    TEMPERATURE_SENSOR_STUCK = enum.auto()
    PELT_FAN_1_FAILURE = enum.auto()
    PELT_FAN_2_FAILURE = enum.auto()
    FPGA_TEMPERATURE_WARNING = enum.auto()
    SFP_TEMPERATURE_WARNING = enum.auto()
    SFP_RX_POWER_HIGH = enum.auto()
    SFP_RX_POWER_LOW = enum.auto()

    @classmethod
    def from_record(cls, record: r.AlarmRecord) -> "Alarm":
        active = cls(0)
        for member, name in zip(cls, r.ALARM_NAMES):
            if getattr(record, name):
                active |= member
        return active


@dataclass(frozen=True)
class Version:
    """One version as the camera reports it; str() gives "major.minor.patch"."""

    major: int
    minor: int
    patch: int
    extra: bytes

    @classmethod
    def from_record(cls, entry: r.VersionEntry) -> "Version":
        return cls(entry.major, entry.minor, entry.patch, bytes(entry.extra))

    def __str__(self) -> str:
        return f"{self.major}.{self.minor}.{self.patch}"


@dataclass(frozen=True)
class Versions:
    """The camera's FPGA and firmware versions."""

    fpga: Version
    firmware: Version


def gain_db(register: int, flag: int) -> float:
    """The gain in decibels that a gain register and flag stand for (the inverse of the
    library's conversion: flag 1 adds 9.8 dB)."""
    # A full register would be an infinite gain: the largest value short of it stands for it.
    fraction = min(register, c.GAIN_REGISTER_FULL - 1) / c.GAIN_REGISTER_FULL
    tenths = -200.0 * math.log10(1.0 - fraction) + (c.GAIN_FLAG_TENTHS_DB if flag else 0)
    return round(tenths) / 10


@dataclass(frozen=True)
class ExposureConfig:
    """The camera's exposure configuration."""

    exposure_ms: int
    delay_ms: int
    black_level: int
    gain_register: int
    gain_flag: int
    mode: ExposureMode
    state: int

    @classmethod
    def from_record(cls, record: r.ExposureRecord) -> "ExposureConfig":
        try:
            mode = ExposureMode(record.exposure_speed)
        except ValueError:
            mode = record.exposure_speed  # a camera's own value, passed on as it came
        return cls(record.exposure_ms, record.exposure_delay_ms, record.black_level,
                   record.gain, record.gain_flag, mode, record.exposure_state)

    @property
    def exposure_s(self) -> float:
        return self.exposure_ms / 1000.0

    @property
    def delay_s(self) -> float:
        return self.delay_ms / 1000.0

    @property
    def gain_db(self) -> float:
        """The gain in decibels, to 0.1 dB, from the register and flag."""
        return gain_db(self.gain_register, self.gain_flag)


@dataclass(frozen=True)
class TemperaturePower:
    """Sensor temperature in degrees Celsius and cooler power in percent."""

    temperature_c: float
    power_percent: float


def _ip(value: int) -> str:
    return str(ipaddress.IPv4Address(value))


def _text(raw: bytes) -> str:
    return raw.rstrip(b"\0").decode("ascii", "replace")


@dataclass(frozen=True)
class Properties:
    """The camera's stored properties. Addresses are dotted texts, the MAC address is
    "aa:bb:cc:dd:ee:ff", the three names are the camera's four-byte texts."""

    mac_address: str
    camera_ip: str
    host_ip: str
    pixel_data_cam_port: int
    pixel_data_host_port: int
    commands_cam_port: int
    commands_host_port: int
    factory_offset_correction: int
    exposure_ms: int
    exposure_delay_ms: int
    black_level: int
    gain: int
    gain_flag: int
    exposure_speed: int
    has_trigger: bool
    serial_number: int
    manufacturer: str
    camera_family: str
    name: str
    image_sensor: int
    main_board_version: int
    power_board_version: int
    carrier_board_version: int
    mechanical_hw_version: int
    liquid_cooling: bool

    @classmethod
    def from_record(cls, p: r.CameraProperties) -> "Properties":
        mac = (p.local_mac_high << 32) | p.local_mac_low
        return cls(
            ":".join(f"{(mac >> shift) & 0xFF:02x}" for shift in range(40, -1, -8)),
            _ip(p.local_ip), _ip(p.host_ip), p.pixel_data_cam_port, p.pixel_data_host_port,
            p.commands_cam_port, p.commands_host_port, p.factory_offset_correction,
            p.exposure_ms, p.exposure_delay_ms, p.black_level, p.gain, p.gain_flag,
            p.exposure_speed, bool(p.has_trigger), p.serial_number, _text(p.manufacturer),
            _text(p.camera_family), _text(p.name), p.image_sensor, p.main_board_version,
            p.power_board_version, p.carrier_board_version, p.mechanical_hw_version,
            bool(p.liquid_cooling))


@dataclass(frozen=True)
class CameraAddress:
    """A camera that discovery found: the two addresses that Camera() takes."""

    camera_ip: str
    host_ip: str


@dataclass(frozen=True)
class StreamStatistics:
    """The pixel stream since connect (needs a library with the statistics addition)."""

    frames_completed: int
    frames_broken: int
    datagrams_received: int
    datagrams_missing: int
    datagrams_foreign: int
    datagrams_dropped: int
    receive_buffer_bytes: int
    last_frame_timestamp: int
