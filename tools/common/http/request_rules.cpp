/*
 * Cuts and decodes request text in stages: split_target separates the query, parse_form breaks it
 * into pairs and passes both halves through percent_decode, and find_parameter searches the
 * resulting Form with equal_ignoring_case. Cutting comes before decoding, so an escaped separator
 * stays data: "a=1%262" yields the value "1&2". No state is kept between calls, but a Target holds
 * views into the caller's text, which must outlive it.
 */
#include "request_rules.hpp"

namespace lunvex::http {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Target split_target(std::string_view target) {
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) return {target, {}};
    return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4"
            // is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For "%2F" this is 2 * 16 + 15 = 47, the '/' character.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            c = ' ';
        }
        // Tested after decoding, so a raw NUL and "%00" are both refused.
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::optional<Form> parse_form(std::string_view text) {
    Form form;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        // Without '=', eq is npos and substr takes the whole pair as the name; "a=b=c" gives "a"
        // and "b=c".
        auto name = percent_decode(pair.substr(0, eq), true);
        auto value = percent_decode(
            eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!name || !value) return std::nullopt;
        form.emplace_back(std::move(*name), std::move(*value));
    }
    return form;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

Lookup find_parameter(const Form& form, std::string_view name) {
    Lookup found;
    for (const auto& [key, value] : form) {
        if (!equal_ignoring_case(key, name)) continue;
        // Only the first match stores its value; later ones change the kind alone.
        if (found.kind == Lookup::Kind::absent) {
            found.kind = Lookup::Kind::once;
            found.value = value;
        } else {
            found.kind = Lookup::Kind::repeated;
        }
    }
    return found;
}

}  // namespace lunvex::http
