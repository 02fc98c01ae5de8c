/*
 * Decides from a request's header and query text alone whether it may be served, keeping no state
 * between calls. Host, origin and gate are judged by separate functions, each of which can be
 * called without the others. Beneath them, small parsers cut the text into views and return
 * nothing for malformed input, which the judging functions treat as not matching. Views returned
 * by these helpers point into the caller's text, so that text must outlive them; cookie values and
 * credentials are copied out as strings.
 */
#include "access_rules.hpp"

#include <cstdint>

#include "request_rules.hpp"

namespace lunvex::http {
namespace {

// Empty text is refused, so callers need no check of their own for an empty address part or for a
// colon with no port after it.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        const size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // The limit of three digits comes before the conversion, so std::stoi never sees a number
        // too large for an int.
        if (!all_digits(part) || part.size() > 3) return false;
        if (std::stoi(std::string(part)) > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host = host.substr(dot + 1);
    }
    return parts == 4;
}

bool is_ipv6(std::string_view host) {
    if (host.size() < 2 || host.find(':') == std::string_view::npos) return false;
    for (char c : host) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    return true;
}

int base64_digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Padding is stripped from the end only, so a '=' further in fails as a non-digit. Each character
// adds six bits, and a byte is emitted once eight are pending: "YTpi" gives "a:b", with 4, 2 and 0
// bits left after the three bytes. Fewer than eight bits left at the end are dropped.
std::optional<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int digit = base64_digit(c);
        if (digit < 0) return std::nullopt;
        // Bits already emitted are not cleared; they move up and out of the unsigned word, and the
        // 0xFF mask below keeps them out of the next byte.
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool token_matches(const AccessGate& gate, std::string_view candidate) {
    // An empty configured token means the gate is off, so it must not match an empty candidate.
    return !gate.token.empty() && constant_time_equal(candidate, gate.token);
}

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Every byte of the longer text is read whatever the contents, so the time tells the lengths
    // at most.
    const size_t length = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths set a bit here that the later ORs cannot clear. Without it, the zero padding
    // below would make a text equal to the same text followed by a zero byte.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (size_t i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

std::optional<std::string_view> host_of(std::string_view header) {
    std::string_view host = header;
    std::string_view port;
    if (!header.empty() && header.front() == '[') {
        const size_t close = header.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:80" the bracket closes at index 4, so three characters from index 1 give
        // "::1" and the rest is ":80".
        host = header.substr(1, close - 1);
        const std::string_view rest = header.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (!all_digits(port)) return std::nullopt;
        }
        if (!is_ipv6(host)) return std::nullopt;
        return host;
    }
    // An IPv6 address without brackets fails here: "::1" splits at its first colon and leaves
    // ":1", which is no port.
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos) {
        host = header.substr(0, colon);
        port = header.substr(colon + 1);
        if (!all_digits(port)) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    return host;
}

bool is_address_literal(std::string_view host) {
    return is_ipv4(host) || is_ipv6(host);
}

bool host_allowed(std::string_view header, const std::vector<std::string>& extra_names) {
    const auto host = host_of(header);
    if (!host) return false;
    if (is_address_literal(*host) || equal_ignoring_case(*host, "localhost")) return true;
    for (const auto& name : extra_names)
        if (equal_ignoring_case(*host, name)) return true;
    return false;
}

bool origin_allowed(std::string_view origin, std::string_view host_header,
                    const std::vector<std::string>& extra_origins) {
    if (origin.empty()) return true;
    constexpr std::string_view scheme = "http://";
    if (origin.size() == scheme.size() + host_header.size() &&
        equal_ignoring_case(origin.substr(0, scheme.size()), scheme) &&
        equal_ignoring_case(origin.substr(scheme.size()), host_header) && !host_header.empty())
        return true;
    for (const auto& extra : extra_origins)
        if (equal_ignoring_case(origin, extra)) return true;
    return false;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t semicolon = header.find(';');
        const std::string_view pair = trim(header.substr(0, semicolon));
        // The header is advanced before the pair is examined, so the continue for a pair without
        // '=' still makes progress.
        header =
            semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(pair.substr(0, eq)) == name) {
            std::string_view value = trim(pair.substr(eq + 1));
            // The size check keeps a value that is a single quote from counting as both the
            // opening and the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::optional<Credentials> basic_credentials(std::string_view header) {
    header = trim(header);
    const size_t space = header.find(' ');
    if (space == std::string_view::npos || !equal_ignoring_case(header.substr(0, space), "basic"))
        return std::nullopt;
    const auto decoded = base64_decode(trim(header.substr(space + 1)));
    if (!decoded) return std::nullopt;
    // The first colon separates the two, so a password may contain colons: "a:b:c" is user "a"
    // with password "b:c".
    const size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string query_without(std::string_view query, std::string_view name) {
    std::string left;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const std::string_view key = pair.substr(0, pair.find('='));
        // Empty pairs are dropped along with the named one, so removing "token" from
        // "a=1&&token=x&b=2" leaves "a=1&b=2".
        if (pair.empty() || key == name) continue;
        if (!left.empty()) left.push_back('&');
        left.append(pair);
    }
    return left;
}

// The cookie is tried first, then basic credentials, then the link token, so a request that
// already passes is served without another redirect.
GateVerdict judge_gate(const AccessGate& gate, const GateInput& input) {
    const bool token_gate = !gate.token.empty();
    const bool password_gate = !gate.password.empty();
    if (!token_gate && !password_gate) return {};
    if (token_gate) {
        const auto cookie = cookie_value(input.cookie_header, gate.cookie_name);
        if (cookie && token_matches(gate, *cookie)) return {};
    }
    if (password_gate) {
        const auto given = basic_credentials(input.authorization_header);
        // Both compared in full, so the time does not tell which of the two was wrong.
        if (given && (static_cast<int>(constant_time_equal(given->user, gate.user)) &
                      static_cast<int>(constant_time_equal(given->password, gate.password))))
            return {};
    }
    if (token_gate) {
        const auto form = parse_form(input.query);
        const Lookup link = form ? find_parameter(*form, gate.token_parameter) : Lookup{};
        if (link.kind == Lookup::Kind::once && token_matches(gate, link.value))
            return {GateVerdict::Kind::set_cookie,
                    query_without(input.query, gate.token_parameter)};
        // With a password gate also configured, a wrong or missing token falls through to the
        // credentials challenge, since the client can still get in that way.
        if (!password_gate) return {GateVerdict::Kind::refuse, {}};
    }
    return {GateVerdict::Kind::ask_credentials, {}};
}

}  // namespace lunvex::http
