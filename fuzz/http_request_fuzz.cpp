// The HTTP layer's reading of request text: form text decodes to pairs that, encoded again,
// decode to the same pairs, and a lookup by name finds its one value or says it is repeated;
// the target splits into path and query that make it up again; the Host, Origin, cookie and
// credential readers and the access gate take any bytes without fault.
#include <map>
#include <string>
#include <string_view>

#include "access_rules.hpp"
#include "fuzz_check.hpp"
#include "request_rules.hpp"

using namespace lunvex::http;

namespace {

std::string encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// What a lookup of `name` must give: the pairs whose name matches it but for ASCII case,
// counted once over the form (a lookup for every pair would cost the square of the pairs).
void check_lookup(const Form& form, const std::map<std::string, size_t>& counts,
                  std::string_view name) {
    const Lookup found = find_parameter(form, name);
    const size_t count = counts.at(folded(name));
    if (count > 1) {
        FUZZ_CHECK(found.kind == Lookup::Kind::repeated);
        return;
    }
    FUZZ_CHECK(found.kind == Lookup::Kind::once);
    for (const auto& [key, value] : form) {
        if (folded(key) == folded(name)) FUZZ_CHECK(found.value == value);
    }
}

void check_form(std::string_view text) {
    const auto form = parse_form(text);
    if (!form) return;
    std::string again;
    std::map<std::string, size_t> counts;
    for (const auto& [name, value] : *form) {
        FUZZ_CHECK(name.find('\0') == std::string::npos && value.find('\0') == std::string::npos);
        ++counts[folded(name)];
        if (!again.empty()) again.push_back('&');
        again += encode(name) + "=" + encode(value);
    }
    // The first and last pair, and one the input picks, so that every place is tried.
    if (!form->empty()) {
        check_lookup(*form, counts, form->front().first);
        check_lookup(*form, counts, form->back().first);
        check_lookup(*form, counts, (*form)[text.size() % form->size()].first);
    }
    const auto reread = parse_form(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->size() == form->size());
    for (size_t i = 0; i < form->size(); ++i) FUZZ_CHECK((*reread)[i] == (*form)[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_form(text);
    const Target target = split_target(text);
    if (target.path.size() == text.size()) {
        FUZZ_CHECK(target.query.empty());
    } else {
        FUZZ_CHECK(std::string(target.path) + "?" + std::string(target.query) == text);
    }
    const size_t cut = text.find('\n');
    const std::string_view first = std::string_view(text).substr(0, cut);
    const std::string_view rest =
        cut == std::string::npos ? std::string_view{} : std::string_view(text).substr(cut + 1);
    if (host_allowed(first, {})) FUZZ_CHECK(host_of(first).has_value());
    (void)origin_allowed(rest, first, {"http://a"});
    (void)cookie_value(text, "lunvex_token");
    if (const auto credentials = basic_credentials(text))
        FUZZ_CHECK(credentials->user.find(':') == std::string::npos);
    AccessGate gate;
    gate.token = "t";
    gate.password = "p";
    (void)judge_gate(gate, {target.query, first, rest});
    return 0;
}
