/*
 * Translates between Alpaca's wire forms and plain values, with no sockets or cameras involved.
 * Requests come in through parse_device_path, read_transaction and required_parameter, whose text
 * the strict number parsers can convert; results leave as JSON from answer_json or as the binary
 * header from image_bytes_header, with accepts_image_bytes testing whether a client takes the
 * latter. The discovery helpers recognise a request, limit the rate and write the answer. Only
 * RateLimit keeps state between calls.
 */
#include "alpaca_protocol.hpp"

#include <charconv>
#include <cmath>

namespace lunvex::alpaca {
namespace {

// Writes the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// The caller must keep at + 3 inside the array.
void put_le(std::array<uint8_t, kImageBytesHeader>& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Strips spaces and tabs only, and returns a view into the same text, so nothing is copied.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Splits "/api/v1/camera/0/connected" into type "camera", number 0 and member "connected".
// Anything that does not fit gives nothing.
std::optional<DevicePath> parse_device_path(std::string_view path) {
    constexpr std::string_view prefix = "/api/v1/";
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    path.remove_prefix(prefix.size());
    const size_t a = path.find('/');
    if (a == std::string_view::npos) return std::nullopt;
    // The rest after this slash is the member, so an extra slash ends up there and fails the
    // character test below.
    const size_t b = path.find('/', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    DevicePath parsed;
    parsed.device_type = std::string(path.substr(0, a));
    const std::string_view number = path.substr(a + 1, b - a - 1);
    parsed.member = std::string(path.substr(b + 1));
    // "0" passes, but "00" and "01" are refused.
    if (number.empty() || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    const auto value = parse_uint32(number);
    if (!value) return std::nullopt;
    parsed.device_number = *value;
    // Only lower-case ASCII letters and digits are allowed in both names, so "Camera" is refused
    // rather than folded.
    for (const std::string* part : {&parsed.device_type, &parsed.member}) {
        if (part->empty()) return std::nullopt;
        for (char c : *part)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    }
    return parsed;
}

// The whole trimmed text must be the number: "12x" fails because from_chars stops before the end,
// and 4294967296 fails as out of range.
std::optional<uint32_t> parse_uint32(std::string_view text) {
    text = trim(text);
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> parse_int32(std::string_view text) {
    text = trim(text);
    // from_chars does not accept a leading plus, so it is removed first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_double(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" as valid doubles, so finiteness needs its own test. It
    // ignores the locale, so "1,5" stops at the comma and is refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<bool> parse_bool(std::string_view text) {
    const std::string word = lower(trim(text));
    if (word == "true") return true;
    if (word == "false") return false;
    return std::nullopt;
}

// Returns either the value or a message for the client. A repeated name is an error even when both
// values are the same.
Required required_parameter(const http::Form& form, std::string_view name) {
    const http::Lookup found = http::find_parameter(form, name);
    switch (found.kind) {
        case http::Lookup::Kind::absent:
            return {std::nullopt, "the parameter " + std::string(name) + " is missing"};
        case http::Lookup::Kind::repeated:
            return {std::nullopt, "the parameter " + std::string(name) + " is given twice"};
        case http::Lookup::Kind::once:
            break;
    }
    return {found.value, {}};
}

// Reads both ids leniently: an absent one keeps its default, and a bad one sets problem but does
// not stop the other from being read. The answer can thus still echo a good ClientTransactionID.
// problem is left untouched on success, so the caller should pass it in empty.
Transaction read_transaction(const http::Form& form, std::string& problem) {
    Transaction transaction;
    const std::pair<std::string_view, uint32_t*> ids[] = {
        {"ClientID", &transaction.client_id},
        {"ClientTransactionID", &transaction.client_transaction_id}};
    for (const auto& [name, field] : ids) {
        const http::Lookup found = http::find_parameter(form, name);
        if (found.kind == http::Lookup::Kind::absent) continue;
        const auto value = parse_uint32(found.value);
        if (found.kind == http::Lookup::Kind::repeated || !value) {
            problem = "the parameter " + std::string(name) + " must be one number from 0 to " +
                      "4294967295";
            continue;
        }
        *field = *value;
    }
    return transaction;
}

// Value appears only on success and when there is one; the ids and error fields are present in
// both cases.
std::string answer_json(const Outcome& outcome, const Transaction& transaction,
                        uint32_t server_transaction_id) {
    nlohmann::json body = nlohmann::json::object();
    if (outcome.error == kOk && !outcome.value.is_null()) body["Value"] = outcome.value;
    body["ClientTransactionID"] = transaction.client_transaction_id;
    body["ServerTransactionID"] = server_transaction_id;
    body["ErrorNumber"] = outcome.error;
    body["ErrorMessage"] = outcome.error == kOk ? "" : outcome.message;
    // Compact output with UTF-8 left unescaped. The replace handler substitutes invalid bytes,
    // where the default handler would throw while an answer is being written.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Lays out consecutive 4-byte little-endian fields. On an error the type, rank and dimension
// fields are neutral values, while the error number and ids are still filled in.
std::array<uint8_t, kImageBytesHeader> image_bytes_header(const ImageBytesHeader& header) {
    std::array<uint8_t, kImageBytesHeader> out{};
    put_le(out, 0, 1);  // metadata version
    put_le(out, 4, static_cast<uint32_t>(header.error));
    put_le(out, 8, header.client_transaction_id);
    put_le(out, 12, header.server_transaction_id);
    // Equal to the header's own size, so the data follows directly after it.
    put_le(out, 16, static_cast<uint32_t>(kImageBytesHeader));  // data start
    put_le(out, 20, static_cast<uint32_t>(header.error == kOk ? header.image_type : kUnknown));
    put_le(out, 24,
           static_cast<uint32_t>(header.error == kOk ? header.transmission_type : kUnknown));
    put_le(out, 28, header.error == kOk ? 2U : 0U);  // rank
    put_le(out, 32, static_cast<uint32_t>(header.error == kOk ? header.dimension1 : 0));
    put_le(out, 36, static_cast<uint32_t>(header.error == kOk ? header.dimension2 : 0));
    put_le(out, 40, 0);  // third dimension: none
    return out;
}

bool accepts_image_bytes(std::string_view accept) {
    while (!accept.empty()) {
        const size_t comma = accept.find(',');
        std::string_view item = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        const size_t semicolon = item.find(';');
        const std::string type = lower(trim(item.substr(0, semicolon)));
        if (type != "application/imagebytes") continue;
        std::string_view rest =
            semicolon == std::string_view::npos ? std::string_view{} : item.substr(semicolon + 1);
        const std::string parameters = lower(rest);
        const size_t q = parameters.find("q=");
        if (q != std::string::npos) {
            // A weight of zero means the client refuses the type. One that does not parse is
            // ignored and the item counts as accepted.
            const auto weight = parse_double(std::string_view(parameters).substr(q + 2));
            if (weight && *weight <= 0) continue;
        }
        return true;
    }
    return false;
}

// The whole datagram must match; extra bytes such as a line end make it something else.
bool is_discovery_request(std::string_view datagram) {
    return datagram == kDiscoveryRequest;
}

std::string discovery_answer(uint16_t port) {
    return "{\"AlpacaPort\":" + std::to_string(port) + "}";
}

// A token bucket: elapsed time adds tokens up to burst_, and an allowed call costs one. With a
// rate of 20 per second, 0.1 s earns two more calls.
bool RateLimit::allow(std::chrono::steady_clock::time_point now) {
    if (last_) {
        const double seconds = std::chrono::duration<double>(now - *last_).count();
        // A time no later than the last adds nothing, so tokens are never taken away here.
        if (seconds > 0) tokens_ = std::min(burst_, tokens_ + seconds * rate_);
    }
    // Updated on refusals too, since the time up to now has already been credited; otherwise the
    // same interval would count twice.
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

}  // namespace lunvex::alpaca
