// How the tool speaks: exit codes, error messages with the status's name, and the JSON it
// writes for scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "LunvexClient.h"

namespace lunvex::tool {

// The documented exit codes (lunvex --help lists them).
enum Exit : int {
    kExitOk = 0,
    kExitCamera = 1,        // the camera or the library failed
    kExitUsage = 2,         // bad input, found before anything was sent
    kExitOutput = 3,        // a file could not be written (full disk, permissions)
    kExitFramesLost = 4,    // the capture ended, but frames were broken or skipped
    kExitHostNotReady = 5,  // doctor found something that blocks line rate
    kExitInterrupted = 130,
};

// "connect to 10.0.0.2 failed: no answer in time (LUNVEX_ETIMEDOUT, -138)".
std::string status_message(std::string_view what, int32_t status);

// Prints "lunvex: <message>" to standard error.
void print_error(std::string_view message);

// A JSON string literal, quoted and escaped (bytes that are not UTF-8 become U+FFFD).
std::string json_text(std::string_view text);

class JsonList;

// An object built member by member, in the order given, through Debian's JSON library. Its text
// keeps the tool's documented form: ", " between members, ": " after keys, numbers with six
// significant digits, so that lines read by scripts and people stay as they were.
class JsonObject {
public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, int64_t number);
    JsonObject& add(std::string_view key, uint64_t number);
    JsonObject& add(std::string_view key, int number) { return add(key, int64_t{number}); }
    JsonObject& add(std::string_view key, unsigned number) { return add(key, uint64_t{number}); }
    JsonObject& add(std::string_view key, double number);
    JsonObject& add(std::string_view key, bool flag);
    JsonObject& add(std::string_view key, std::nullptr_t);  // null: nothing to tell
    JsonObject& add(std::string_view key, const JsonObject& object);
    JsonObject& add(std::string_view key, const JsonList& list);
    // A member whose value is already JSON text (an object or an array).
    JsonObject& add_raw(std::string_view key, std::string_view json);
    std::string str() const;

private:
    friend class JsonList;
    nlohmann::ordered_json body_ = nlohmann::ordered_json::object();
};

// An array built entry by entry, in the same form as an object's text: ", " between entries.
class JsonList {
public:
    JsonList& add(const JsonObject& object);
    JsonList& add(std::string_view text);
    std::string str() const;

private:
    friend class JsonObject;
    nlohmann::ordered_json body_ = nlohmann::ordered_json::array();
};

// The four raw bytes of a properties text, up to the first zero byte, printable only.
std::string property_text(const char (&raw)[4]);

// "1.2.3" of a version entry as the camera reports it.
std::string version_text(uint8_t major, uint8_t minor, uint8_t patch);
std::string fpga_text(const lunvex_version_info& versions);
std::string firmware_text(const lunvex_version_info& versions);

// The names of the active alarm flags, in the record's order.
std::vector<std::string> active_alarms(const lunvex_alarms& alarms);
// The same as words, space-separated; "none" when none is active.
std::string alarm_words(const lunvex_alarms& alarms);

// "10.0.0.2" of an address stored as a number whose most significant byte is the first octet.
std::string dotted_address(uint32_t address);

// "02:4c:56:09:4e:fa" of a MAC address stored as its high 16 and low 32 bits.
std::string mac_address_text(uint16_t high, uint32_t low);

}  // namespace lunvex::tool
