"""The exposure times the camera takes, and what becomes of any other.

This mirrors tools/common/exposure_rule.cpp, the rule the lunvex tool and the INDI driver
apply, line for line; python/tests/test_offline.py compares the two over a table of times.
The camera counts exposure time in whole milliseconds. A time between two of them is taken as
the nearer one, with a note; a time that would round to 0 ms without being 0 is refused, since
a 0 s exposure is a bias frame and no light exposure may silently become one."""

from __future__ import annotations

import enum
import math
from dataclasses import dataclass
from decimal import Decimal

from ._constants import EXPOSURE_LONGEST_MS as LONGEST_EXPOSURE_MS
from ._constants import EXPOSURE_STEP_MS, SPEED_0
from ._constants import SPEED0_SHORTEST_MS as SHORTEST_SPEED0_EXPOSURE_MS

# A product seconds * 1000 within this of a whole millisecond is that millisecond.
_EXACT_WITHIN_MS = 1e-6


class ExposureRoundedWarning(UserWarning):
    """An exposure time was rounded to the whole millisecond the camera takes."""


class ExposureFit(enum.Enum):
    EXACT = "exact"
    ROUNDED = "rounded"
    REFUSED = "refused"


@dataclass(frozen=True)
class ExposureChoice:
    fit: ExposureFit
    exposure_ms: int = 0
    text: str = ""
    """The note or refusal, to follow the name of what was given ("exposure_s ")."""
    below_speed0_minimum: bool = False

    @property
    def seconds(self) -> float:
        return self.exposure_ms / 1000.0


def seconds_text(milliseconds: int) -> str:
    """A millisecond count as seconds in the shortest decimal form: "0", "0.002", "86400"."""
    whole, fraction = divmod(milliseconds, 1000)
    if fraction == 0:
        return str(whole)
    return f"{whole}." + f"{fraction:03d}".rstrip("0")


def given_seconds_text(seconds: float) -> str:
    """A time as given, in the shortest form that reads back as the same number: positional
    from 1e-9 to below 1e16, with an exponent beyond."""
    if math.isnan(seconds):
        return "nan"
    if math.isinf(seconds):
        return "inf" if seconds > 0 else "-inf"
    magnitude = abs(seconds)
    if magnitude == 0 or 1e-9 <= magnitude < 1e16:
        return format(Decimal(repr(float(seconds))).normalize(), "f")
    return repr(float(seconds))


def _refused(seconds: float, why: str, speed0: bool = False) -> ExposureChoice:
    return ExposureChoice(ExposureFit.REFUSED, 0, f"{given_seconds_text(seconds)} s {why}",
                          speed0)


def choose_exposure(seconds: float, speed: int) -> ExposureChoice:
    """The verdict on `seconds` for exposure speed `speed` (0, 1 or 2)."""
    seconds = float(seconds)
    if not math.isfinite(seconds):
        return _refused(seconds, "is no exposure time")
    if seconds < 0:
        return _refused(seconds, "is below 0 s, the shortest exposure (a bias frame)")
    exact_ms = seconds * 1000.0
    # Halfway cases upwards, as the library rounds (away from zero) for the times it sends.
    nearest_ms = math.floor(exact_ms + 0.5)
    if nearest_ms > LONGEST_EXPOSURE_MS:
        return _refused(seconds, f"is above {seconds_text(LONGEST_EXPOSURE_MS)} s, the longest "
                        "exposure")
    if speed == SPEED_0 and nearest_ms < SHORTEST_SPEED0_EXPOSURE_MS:
        return _refused(seconds, f"is below {seconds_text(SHORTEST_SPEED0_EXPOSURE_MS)} s, the "
                        "shortest exposure at exposure speed 0", speed0=True)
    if nearest_ms == 0 and seconds > 0:
        return _refused(seconds, "lies between the camera's exposures of 0 s (a bias frame) "
                        f"and {seconds_text(EXPOSURE_STEP_MS)} s; give one of them")
    if abs(exact_ms - nearest_ms) <= _EXACT_WITHIN_MS:
        return ExposureChoice(ExposureFit.EXACT, nearest_ms)
    return ExposureChoice(ExposureFit.ROUNDED, nearest_ms,
                          f"{given_seconds_text(seconds)} s is taken as "
                          f"{seconds_text(nearest_ms)} s: the camera sets exposures in whole "
                          "milliseconds")
