// Who may talk to a server, decided from a request's headers alone: the Host check (a page on
// another site cannot reach a loopback server by making a name of its own resolve to 127.0.0.1),
// the Origin check (a page on another site cannot drive it from the user's browser), and the
// access gate: a token shown once as a link parameter that then lives in a cookie, and HTTP basic
// authentication. Secrets are compared in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lunvex::http {

// Equality whose time depends only on the lengths, not on where the texts first differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// The host part of a Host header ("127.0.0.1:8080" -> "127.0.0.1", "[::1]:80" -> "::1"), or
// nothing when the header is not a host with an optional decimal port.
std::optional<std::string_view> host_of(std::string_view host_header);

// An IPv4 dotted quad or an IPv6 literal: names that no DNS answer can point elsewhere.
bool is_address_literal(std::string_view host);

// Whether a Host header names this server: an address literal, "localhost", or one of the
// extra names given (compared without case). A missing header is refused (HTTP/1.1 needs it).
bool host_allowed(std::string_view host_header, const std::vector<std::string>& extra_names);

// Whether an Origin header allows the request: no header (not a browser, or a same-origin GET),
// the server's own origin ("http://" and the Host header), or one of the extra origins given.
// "null" (a sandboxed or local-file page) is refused.
bool origin_allowed(std::string_view origin, std::string_view host_header,
                    const std::vector<std::string>& extra_origins);

// A cookie's value from a Cookie header ("a=1; b=2"), the first of that name.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

// User and password from an "Authorization: Basic ..." header, or nothing when it is another
// scheme, not base64, or has no ':'.
struct Credentials {
    std::string user;
    std::string password;
};
std::optional<Credentials> basic_credentials(std::string_view authorization_header);

// The access gate's settings. With neither a token nor a password the gate is open; with both,
// either one lets a request in.
struct AccessGate {
    std::string token;     // empty: no token gate
    std::string user;      // basic authentication's user name
    std::string password;  // empty: no basic authentication
    std::string cookie_name = "lunvex_token";
    std::string token_parameter = "token";
};

// The parts of a request the gate reads.
struct GateInput {
    std::string_view query;  // the raw query string
    std::string_view cookie_header;
    std::string_view authorization_header;
};

// What the server does with a request at the gate.
struct GateVerdict {
    enum class Kind {
        pass,             // serve it
        set_cookie,       // the right token in the link: set the cookie, redirect to `query_left`
        ask_credentials,  // 401 with a Basic challenge
        refuse,           // 403: a wrong or missing token
    } kind = Kind::pass;
    std::string query_left;  // for set_cookie: the query without the token parameter
};
GateVerdict judge_gate(const AccessGate& gate, const GateInput& input);

// The query text with every occurrence of one parameter (by exact name) removed.
std::string query_without(std::string_view query, std::string_view name);

}  // namespace lunvex::http
