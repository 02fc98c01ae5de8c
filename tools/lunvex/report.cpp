/*
 * Turns library statuses, version and alarm records, addresses and JSON values into the text the
 * tool shows. JsonObject and JsonList only fill a JSON tree; text is made when str() hands that
 * tree to text_of, which lays out containers and floating-point numbers itself and leaves other
 * values to the JSON library. Nested objects and lists are copied in when added, so they must be
 * complete by then.
 */
#include "report.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "LunvexClientExtensions.h"

namespace lunvex::tool {

std::string status_message(std::string_view what, int32_t status) {
    // The name may be null, in which case the word "status" stands before the number, as in
    // "(status, -7)".
    const char* name = lunvex_status_name(status);
    std::string message(what);
    message += ": ";
    message += lunvex_status_text(status);
    message += " (";
    message += name != nullptr ? name : "status";
    message += ", " + std::to_string(status) + ")";
    return message;
}

void print_error(std::string_view message) {
    // A string_view need not end in a zero byte, so the length goes along as the precision.
    std::fprintf(stderr, "lunvex: %.*s\n", static_cast<int>(message.size()), message.data());
}

namespace {

std::string scalar_text(const nlohmann::ordered_json& value) {
    // The replace handler matters: with the default one, dump throws on bytes that are not UTF-8,
    // and an error message or file name could then end the program.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The tool's form of a JSON value; the library decides the escapes and the integers.
std::string text_of(const nlohmann::ordered_json& value) {
    // Containers are walked here because the library's compact form has no space after commas and
    // colons. Each child goes through text_of again, so the number format holds at every depth; an
    // empty container gives "{}" or "[]".
    if (value.is_object() || value.is_array()) {
        std::string out = value.is_object() ? "{" : "[";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // Only objects have keys: key() on an array's iterator throws.
            if (value.is_object()) out += json_text(it.key()) + ": ";
            out += text_of(*it);
        }
        return out + (value.is_object() ? "}" : "]");
    }
    // Only values stored as floating point come here; integers keep all their digits. With %.6g,
    // 0.12345678 becomes 0.123457, 2.0 becomes 2 and 1234567.0 becomes 1.23457e+06, which is still
    // valid JSON.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return "null";  // JSON has no NaN or infinity
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", number);
        return text;
    }
    return scalar_text(value);
}

}  // namespace

std::string json_text(std::string_view text) {
    return scalar_text(nlohmann::ordered_json(std::string(text)));
}

JsonObject& JsonObject::add(std::string_view name, std::string_view text) {
    // As in the other overloads, adding a name a second time replaces its value and keeps its
    // first position.
    body_[std::string(name)] = std::string(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, int64_t number) {
    body_[std::string(name)] = number;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, uint64_t number) {
    body_[std::string(name)] = number;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, double number) {
    // NaN and infinity are stored as null already here, so the tree holds no number that JSON
    // cannot write.
    body_[std::string(name)] = std::isfinite(number) ? nlohmann::ordered_json(number) : nullptr;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, bool flag) {
    body_[std::string(name)] = flag;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::nullptr_t) {
    body_[std::string(name)] = nullptr;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, const JsonObject& object) {
    body_[std::string(name)] = object.body_;
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, const JsonList& list) {
    body_[std::string(name)] = list.body_;
    return *this;
}

// The text is parsed into the tree rather than pasted, so str() lays it out anew: spacing follows
// text_of and floats are cut to six significant digits. Parsing is told not to throw and marks bad
// input as discarded instead.
JsonObject& JsonObject::add_raw(std::string_view name, std::string_view json) {
    // The tool's own JSON text; were it ever not JSON, it is kept as a string rather than lost.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(json, nullptr, false);
    if (value.is_discarded()) value = std::string(json);
    body_[std::string(name)] = std::move(value);
    return *this;
}

std::string JsonObject::str() const {
    return text_of(body_);
}

JsonList& JsonList::add(const JsonObject& object) {
    body_.push_back(object.body_);
    return *this;
}

JsonList& JsonList::add(std::string_view text) {
    body_.push_back(std::string(text));
    return *this;
}

std::string JsonList::str() const {
    return text_of(body_);
}

std::string property_text(const char (&raw)[4]) {
    std::string text;
    // The loop is bounded by the array, as four full characters leave no room for a zero byte.
    // Bytes outside printable ASCII become '?', so "A", 0x07, "B", 0 reads "A?B".
    for (const char c : raw) {
        if (c == '\0') break;
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

std::string version_text(uint8_t major, uint8_t minor, uint8_t patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string fpga_text(const lunvex_version_info& v) {
    return version_text(v.fpga_version.major, v.fpga_version.minor, v.fpga_version.patch);
}

std::string firmware_text(const lunvex_version_info& v) {
    return version_text(v.firmware_version.major, v.firmware_version.minor,
                        v.firmware_version.patch);
}

std::string dotted_address(uint32_t address) {
    // 0x0A000002 gives 10, 0, 0 and 2, from the top byte down.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::string mac_address_text(uint16_t high, uint32_t low) {
    // Both parts are joined into one 48-bit number so that a single loop can take the octets from
    // the top: high 0x024c and low 0x56094efa give 02 at shift 40 and fa at shift 0.
    const uint64_t mac = (uint64_t{high} << 32) | low;
    std::string text;
    for (int shift = 40; shift >= 0; shift -= 8) {
        char octet[4];
        // The mask keeps the value to two hex digits, which with the closing zero fit the buffer.
        std::snprintf(octet, sizeof octet, "%02x", static_cast<unsigned>((mac >> shift) & 0xff));
        text += (shift == 40 ? "" : ":") + std::string(octet);
    }
    return text;
}

std::vector<std::string> active_alarms(const lunvex_alarms& a) {
    // The order of this table is the order of the output, and each name is the text that callers
    // print.
    const std::pair<uint8_t, const char*> flags[] = {
        {a.image_capture_timeout, "image_capture_timeout"},
        {a.image_send_timeout, "image_send_timeout"},
        {a.command_reply_timeout, "command_reply_timeout"},
        {a.image_sensor_powerup_fault, "image_sensor_powerup_fault"},
        {a.wrong_temperature_failure, "wrong_temperature_failure"},
        {a.temperature_sensor_stuck, "temperature_sensor_stuck"},
        {a.pelt_fan_1_failure, "pelt_fan_1_failure"},
        {a.pelt_fan_2_failure, "pelt_fan_2_failure"},
        {a.FPGA_temperature_warning, "FPGA_temperature_warning"},
        {a.SFP_temperature_warning, "SFP_temperature_warning"},
        {a.SFP_rx_power_high, "SFP_rx_power_high"},
        {a.SFP_rx_power_low, "SFP_rx_power_low"},
    };
    std::vector<std::string> active;
    for (const auto& [flag, name] : flags) {
        // Any value but zero counts as active, not just 1.
        if (flag != 0) active.emplace_back(name);
    }
    return active;
}

std::string alarm_words(const lunvex_alarms& alarms) {
    std::string words;
    for (const std::string& alarm : active_alarms(alarms)) {
        if (!words.empty()) words += ' ';
        words += alarm;
    }
    return words.empty() ? "none" : words;
}

}  // namespace lunvex::tool
