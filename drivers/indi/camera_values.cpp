/*
 * Translates between the camera library's numbers and the text and units that clients use. Input
 * that has no valid counterpart comes back as an empty optional, so callers must test the result
 * before using it. Date parsing carries one index through the text: digits_at and expect move it
 * forward only when they succeed, the field ranges are checked once the whole text has been read,
 * and days_from_civil then supplies the day count. No function here keeps changing state between
 * calls; the status and alarm tables are constant.
 */
#include "camera_values.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "LunvexClientExtensions.h"

namespace lunvex::indi {

namespace {

struct StatusName {
    int32_t status;
    const char* text;
};

// describe_status takes the first entry that matches. A status without an entry still reaches the
// client, as its bare number.
constexpr StatusName kStatusNames[] = {
    {LUNVEX_OK, "success"},
    {LUNVEX_EREFUSED, "refused"},
    {LUNVEX_ENOENT, "not found"},
    {LUNVEX_ESRCH, "no such adapter"},
    {LUNVEX_EIO, "input/output error"},
    {LUNVEX_ENOMEM, "out of memory"},
    {LUNVEX_EACCES, "permission denied"},
    {LUNVEX_EINVAL, "invalid argument"},
    {LUNVEX_ENOSPC, "no space"},
    {LUNVEX_ERANGE, "out of range"},
    {LUNVEX_ENAMETOOLONG, "name too long"},
    {LUNVEX_EALREADY, "already connected"},
    {LUNVEX_EBADMSG, "malformed reply"},
    {LUNVEX_ECANCELED, "frame incomplete"},
    {LUNVEX_ENODATA, "no data"},
    {LUNVEX_EOVERFLOW, "too large"},
    {LUNVEX_ETIMEDOUT, "time-out"},
    // Socket errors that connect passes on as they are.
    {-98, "address in use"},
    {-99, "address not on this host"},
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (Howard Hinnant's
// algorithm): timegm would read the process's time zone settings and is no standard C++.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // very end of a year and does not disturb the month arithmetic.
    year -= month <= 2;
    // Integer division rounds towards zero, so a negative year needs 399 taken off to round down:
    // January of year 0 becomes year -1, which belongs to era -1 and not to era 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned shifted_month = month > 2 ? month - 3 : month + 9;  // March is 0
    // The fraction gives the days before the month in a year that begins in March: April (1) gives
    // 155 / 5 = 31, May (2) gives 308 / 5 = 61.
    const unsigned day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2000-03-01 the era is 5 and the day within it 0, so the result is 730485 - 719468 =
    // 11017.
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

bool leap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(int64_t year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so the caller must have checked that it is 1 to 12.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<unsigned> digits_at(std::string_view text, size_t& at, size_t digits) {
    if (text.size() < at + digits) return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    at += digits;
    return value;
}

bool expect(std::string_view text, size_t& at, char wanted) {
    if (at >= text.size() || text[at] != wanted) return false;
    ++at;
    return true;
}

}  // namespace

std::string describe_status(int32_t status) {
    for (const auto& entry : kStatusNames) {
        if (entry.status == status) {
            return std::string(entry.text) + " (" + std::to_string(status) + ")";
        }
    }
    return "error " + std::to_string(status);
}

double gain_db_from_config(uint8_t gain_flag, uint16_t gain_register) {
    // Rounding happens in tenths, before the division: 124.6 tenths become 125 and then 12.5 dB.
    return std::round(lunvex_gain_tenths_db(gain_register, gain_flag)) / 10.0;
}

std::optional<int16_t> camera_setpoint(double celsius) {
    if (!std::isfinite(celsius)) return std::nullopt;
    const double rounded = std::round(celsius);
    // The range applies to the rounded value: 20.4 becomes 20 and is accepted, 20.5 becomes 21 and
    // is refused.
    if (rounded < -20.0 || rounded > 20.0) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

std::optional<int64_t> parse_utc_time_us(std::string_view text) {
    size_t at = 0;
    const auto year = digits_at(text, at, 4);
    if (!year || !expect(text, at, '-')) return std::nullopt;
    const auto month = digits_at(text, at, 2);
    if (!month || !expect(text, at, '-')) return std::nullopt;
    const auto day = digits_at(text, at, 2);
    if (!day || !expect(text, at, 'T')) return std::nullopt;
    const auto hour = digits_at(text, at, 2);
    if (!hour || !expect(text, at, ':')) return std::nullopt;
    const auto minute = digits_at(text, at, 2);
    if (!minute || !expect(text, at, ':')) return std::nullopt;
    const auto second = digits_at(text, at, 2);
    if (!second) return std::nullopt;
    int64_t fraction_us = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int64_t scale = 100000;
        size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Each digit is worth a tenth of the one before, so ".25" gives 200000 + 50000
            // microseconds. A seventh digit is refused rather than dropped.
            if (++count > 6) return std::nullopt;
            fraction_us += (text[at++] - '0') * scale;
            scale /= 10;
        }
        if (count == 0) return std::nullopt;
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return std::nullopt;
    // The month is tested before days_in_month uses it as an index. A leap second (60) is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const int64_t days = days_from_civil(*year, *month, *day);
    // Dates before 1970 give negative seconds, and the fraction still counts forwards: half a
    // second before 1970 is -1000000 + 500000.
    const int64_t seconds = ((days * 24 + *hour) * 60 + *minute) * 60 + *second;
    return seconds * 1000000 + fraction_us;
}

std::string utc_text_from_us(uint64_t microseconds) {
    const auto seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06u", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<unsigned>(microseconds % 1000000));
    return text;
}

std::span<const AlarmFlag> alarm_flags() {
#define LUNVEX_ALARM(field, label) \
    { #field, label, offsetof(lunvex_alarms, field) }
    // Static storage keeps the returned span valid after the call. The macro takes name and byte
    // offset from the same field, so the two cannot disagree.
    static constexpr AlarmFlag kFlags[] = {
        LUNVEX_ALARM(image_capture_timeout, "Image capture time-out"),
        LUNVEX_ALARM(image_send_timeout, "Image send time-out"),
        LUNVEX_ALARM(command_reply_timeout, "Command reply time-out"),
        LUNVEX_ALARM(image_sensor_powerup_fault, "Sensor power-up fault"),
        LUNVEX_ALARM(wrong_temperature_failure, "Wrong temperature"),
        LUNVEX_ALARM(temperature_sensor_stuck, "Temperature sensor stuck"),
        LUNVEX_ALARM(pelt_fan_1_failure, "Cooler fan 1 failure"),
        LUNVEX_ALARM(pelt_fan_2_failure, "Cooler fan 2 failure"),
        LUNVEX_ALARM(FPGA_temperature_warning, "FPGA temperature"),
        LUNVEX_ALARM(SFP_temperature_warning, "SFP temperature"),
        LUNVEX_ALARM(SFP_rx_power_high, "SFP receive power high"),
        LUNVEX_ALARM(SFP_rx_power_low, "SFP receive power low"),
    };
#undef LUNVEX_ALARM
    return kFlags;
}

}  // namespace lunvex::indi
