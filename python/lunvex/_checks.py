"""Argument checks that turn bad Python values into clear exceptions before any C call."""

from __future__ import annotations

import ipaddress
import math
import numbers
import os
from typing import Optional, Union

from .errors import ERANGE, OutOfRangeError


def number(value: object, name: str, low: float, high: float, unit: str = "") -> float:
    if value is None:
        raise TypeError(f"{name} is required")
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if math.isnan(value):
        raise ValueError(f"{name} is not a number (NaN)")
    if not low <= value <= high:
        suffix = f" {unit}" if unit else ""
        raise OutOfRangeError(ERANGE, detail=f"{name} {value:g}{suffix} is outside "
                              f"{low:g} to {high:g}{suffix}")
    return value


def steps(value: object, name: str, low: float, high: float, step: float, unit: str) -> int:
    """`value` in whole `step`s, rounded to the nearest; the range is named in `unit`s."""
    value = number(value, name, -math.inf, math.inf, unit)
    if not low - step / 2 <= value < high + step / 2:
        raise OutOfRangeError(ERANGE, detail=f"{name} {value:g} {unit} is outside {low:g} to "
                              f"{high:g} {unit} (in steps of {step:g} {unit})")
    return round(value / step)


def integer(value: object, name: str, low: int, high: int, unit: str = "") -> int:
    if value is None:
        raise TypeError(f"{name} is required")
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        if isinstance(value, numbers.Real) and float(value).is_integer():
            value = int(value)
        else:
            raise TypeError(f"{name} must be a whole number, not {value!r}")
    value = int(value)
    if not low <= value <= high:
        suffix = f" {unit}" if unit else ""
        raise OutOfRangeError(ERANGE, detail=f"{name} {value}{suffix} is outside {low} to "
                              f"{high}{suffix}")
    return value


def text(value: object, name: str) -> bytes:
    if value is None:
        raise TypeError(f"{name} is required")
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{name} contains a NUL character")
    return value.encode("utf-8")


def address(value: object, name: str) -> str:
    """A dotted IPv4 address text, checked before the library sees it."""
    raw = text(value, name).decode()
    try:
        return str(ipaddress.IPv4Address(raw.strip()))
    except ValueError:
        raise ValueError(f"{name} {value!r} is not a dotted IPv4 address") from None


def path(value: Union[str, os.PathLike, None], name: str) -> bytes:
    if value is None:
        raise TypeError(f"{name} is required")
    try:
        raw = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{name} must be a path, not {type(value).__name__}") from None
    if b"\0" in raw:
        raise ValueError(f"{name} contains a NUL character")
    return raw


def optional_timeout(value: Optional[float], name: str = "timeout_s") -> Optional[float]:
    if value is None:
        return None
    return number(value, name, 0.0, 1e7, "s")
