// What the Alpaca standard says about requests and answers, as pure functions: device paths,
// the transaction ids, parameter values, the JSON envelope, the ImageBytes header, the
// discovery datagram and its rate limit, and the time format. The server and its tests build on
// these; nothing here talks to a camera or a socket.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "request_rules.hpp"

namespace lunvex::alpaca {

// The standard's error numbers.
enum Error : int32_t {
    kOk = 0,
    kNotImplemented = 0x400,
    kInvalidValue = 0x401,
    kValueNotSet = 0x402,
    kNotConnected = 0x407,
    kInvalidOperation = 0x40B,
    kActionNotImplemented = 0x40C,
    kDriverError = 0x500,  // the camera or the library failed; the message says how
};

// A member's outcome: a value for the JSON "Value", or an error number and message.
struct Outcome {
    int32_t error = kOk;
    std::string message;
    nlohmann::json value;  // null: no "Value" (a method or an error)

    static Outcome of(nlohmann::json v) { return {kOk, {}, std::move(v)}; }
    static Outcome done() { return {}; }
    static Outcome fail(int32_t error, std::string message) {
        return {error, std::move(message), nullptr};
    }
};

// "/api/v1/camera/3/startexposure" -> device 3, member "startexposure". Lower case only, as
// the standard asks; nothing when the path is not of that form or the number is not a plain
// decimal uint32 (no sign, no leading zeros but "0").
struct DevicePath {
    std::string device_type;
    uint32_t device_number = 0;
    std::string member;
};
std::optional<DevicePath> parse_device_path(std::string_view path);

// A request's parameters as Alpaca reads them: GET from the query, PUT from the form body.
// Transaction ids are uint32; an absent or unreadable one counts as 0, as the standard's
// examples answer, but a present one that is no uint32 makes the request malformed (400).
struct Transaction {
    uint32_t client_id = 0;
    uint32_t client_transaction_id = 0;
};
std::optional<uint32_t> parse_uint32(std::string_view text);
std::optional<int32_t> parse_int32(std::string_view text);
std::optional<double> parse_double(std::string_view text);  // finite only
std::optional<bool> parse_bool(std::string_view text);      // "true"/"false", any case

// A parameter that a member needs: missing, repeated or unreadable is a malformed request
// (HTTP 400) with the message in words.
struct Required {
    std::optional<std::string> text;
    std::string problem;  // set when text is empty
};
Required required_parameter(const http::Form& form, std::string_view name);
// The transaction ids of a form; `problem` set when one is present but not a uint32 or
// repeated.
Transaction read_transaction(const http::Form& form, std::string& problem);

// The JSON body of an answer with HTTP 200.
std::string answer_json(const Outcome& outcome, const Transaction& transaction,
                        uint32_t server_transaction_id);

// The 44-byte ImageBytes header, little-endian, for a two-dimensional image.
inline constexpr size_t kImageBytesHeader = 44;
enum ElementType : int32_t { kUnknown = 0, kInt16 = 1, kInt32 = 2, kUInt16 = 8 };
struct ImageBytesHeader {
    int32_t error = kOk;
    uint32_t client_transaction_id = 0;
    uint32_t server_transaction_id = 0;
    int32_t image_type = kInt32;
    int32_t transmission_type = kUInt16;
    int32_t dimension1 = 0;  // NumX
    int32_t dimension2 = 0;  // NumY
};
std::array<uint8_t, kImageBytesHeader> image_bytes_header(const ImageBytesHeader& header);
// Whether an Accept header asks for ImageBytes ("application/imagebytes" among its types, in
// any case, with or without parameters, a q of 0 excepted).
bool accepts_image_bytes(std::string_view accept);

// Discovery: the datagram that asks, and the answer.
inline constexpr std::string_view kDiscoveryRequest = "alpacadiscovery1";
bool is_discovery_request(std::string_view datagram);
std::string discovery_answer(uint16_t port);

// A token bucket for answers: at most `burst` at once, refilled at `per_second`.
class RateLimit {
public:
    RateLimit(double per_second, double burst) : rate_(per_second), burst_(burst), tokens_(burst) {}
    bool allow(std::chrono::steady_clock::time_point now);

private:
    double rate_;
    double burst_;
    double tokens_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace lunvex::alpaca
