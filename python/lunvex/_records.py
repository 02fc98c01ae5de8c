"""The packed little-endian records of the C interface, as ctypes structures. Their sizes are
checked on import against the sizes the C header fixes, so a field added or moved on one side
fails at once instead of shifting every field after it."""

from __future__ import annotations

import ctypes

u8, u16, u32, u64 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint64
i8, i32 = ctypes.c_int8, ctypes.c_int32


class _Packed(ctypes.LittleEndianStructure):
    _pack_ = 1


class VersionEntry(_Packed):
    _fields_ = [("major", u8), ("minor", u8), ("patch", u8), ("extra", u8 * 12)]


class VersionInfo(_Packed):
    _fields_ = [("fpga_version", VersionEntry), ("firmware_version", VersionEntry)]


class FrameInfo(_Packed):
    _fields_ = [("slot", i32), ("timestamp", u64)]


_PROPERTY_FIELDS = [
    ("local_mac_low", u32), ("local_mac_high", u16), ("local_ip", u32), ("host_ip", u32),
    ("pixel_data_cam_port", u16), ("pixel_data_host_port", u16), ("commands_cam_port", u16),
    ("commands_host_port", u16), ("factory_offset_correction", u16), ("exposure_ms", u32),
    ("exposure_delay_ms", u16), ("black_level", u16), ("gain", u16), ("gain_flag", u8),
    ("exposure_speed", u8), ("has_trigger", u8), ("serial_number", u64),
    ("manufacturer", ctypes.c_char * 4), ("camera_family", ctypes.c_char * 4),
    ("name", ctypes.c_char * 4), ("image_sensor", u16), ("main_board_version", u8),
    ("power_board_version", u8), ("carrier_board_version", u8), ("mechanical_hw_version", u8),
    ("liquid_cooling", u8),
]


class CameraProperties(_Packed):
    _fields_ = _PROPERTY_FIELDS


class EepromRecord(_Packed):
    _fields_ = _PROPERTY_FIELDS + [
        ("max_sensor_temperature", i8), ("min_sensor_temperature", i8),
        ("max_fpga_temperature", i8), ("fpga_overtemp_count", u16),
        ("cooling_enable_count", u16), ("cooling_disable_count", u16),
        ("voltage_fault_count", u16), ("fans_fault_count", u16),
        ("sfp_temperature_warning_count", u16), ("sfp_rx_power_high_count", u16),
        ("sfp_rx_power_low_count", u16),
    ]


class ExposureRecord(_Packed):
    _fields_ = [("exposure_ms", u32), ("exposure_delay_ms", u16), ("black_level", u16),
                ("gain", u16), ("gain_flag", u8), ("exposure_speed", u8),
                ("exposure_state", u8)]


class TempPower(_Packed):
    _fields_ = [("temperature", ctypes.c_float), ("power", ctypes.c_float)]


ALARM_NAMES = (
    "image_capture_timeout", "image_send_timeout", "command_reply_timeout",
    "image_sensor_powerup_fault", "wrong_temperature_failure", "temperature_sensor_stuck",
    "pelt_fan_1_failure", "pelt_fan_2_failure", "FPGA_temperature_warning",
    "SFP_temperature_warning", "SFP_rx_power_high", "SFP_rx_power_low",
)


class AlarmRecord(_Packed):
    _fields_ = [(name, u8) for name in ALARM_NAMES]


class CameraAddress(_Packed):
    _fields_ = [("camera_ip", ctypes.c_char * 16), ("host_ip", ctypes.c_char * 16)]


_SIZES = {VersionEntry: 15, VersionInfo: 30, FrameInfo: 12, CameraProperties: 64,
          EepromRecord: 83, ExposureRecord: 13, TempPower: 8, AlarmRecord: 12,
          CameraAddress: 32}
for _record, _size in _SIZES.items():
    if ctypes.sizeof(_record) != _size:
        raise ImportError(f"{_record.__name__} is {ctypes.sizeof(_record)} bytes, want {_size}")
