// What a request's bytes mean, decided without a socket: the target split into path and query,
// application/x-www-form-urlencoded text (a query or a body) decoded into name and value pairs,
// and parameters found by name regardless of case. Outside input reaches these first, so each
// refuses what it cannot read rather than guessing, and none of them allocates without a bound
// the caller set (the header and body limits of the server).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lunvex::http {

// A request target ("/a/b?x=1") split at its first '?'. The path keeps its escapes: routes
// compare it as sent, so "/a%2Fb" is never the path "/a/b".
struct Target {
    std::string_view path;
    std::string_view query;  // empty without a '?'
};
Target split_target(std::string_view target);

// One decoded name=value pair, in the order sent.
using Parameter = std::pair<std::string, std::string>;
using Form = std::vector<Parameter>;

// Decodes form text: pairs separated by '&', name and value by the first '=', '+' as a space and
// %XX escapes. Empty pairs ("a=1&&b=2") are skipped; a pair without '=' is a name with an empty
// value. Returns nothing when an escape is not two hexadecimal digits or a decoded byte is NUL,
// which no parameter of ours may carry and which would cut the text short in C code below.
std::optional<Form> parse_form(std::string_view text);

// Decodes one %XX-escaped component as parse_form does (plus_is_space for form text).
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// ASCII case-insensitive equality: parameter and header names are compared so, never by locale.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A parameter looked up by name without regard to case: absent, present once, or repeated (a
// repeated parameter is ambiguous and is the caller's to refuse; value then holds the first).
struct Lookup {
    enum class Kind { absent, once, repeated } kind = Kind::absent;
    std::string value;
};
Lookup find_parameter(const Form& form, std::string_view name);

}  // namespace lunvex::http
