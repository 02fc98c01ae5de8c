// The address-text parser against the C library's "%u.%u.%u.%u": it accepts nothing that scanf
// would read differently, and refuses exactly what scanf would accept only by wrapping a number
// or reading a sign.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "protocol/address_text.hpp"

using lunvex::protocol::read_address_text;

namespace {

// scanf's verdict, and whether it reached it honestly: every number as written, no sign.
struct ScanfVerdict {
    bool four = false;
    bool honest = false;
    unsigned values[4] = {};
};

ScanfVerdict scan(const std::string& text) {
    ScanfVerdict verdict;
    int consumed = 0;
    verdict.four =
        std::sscanf(text.c_str(), "%u.%u.%u.%u%n", &verdict.values[0], &verdict.values[1],
                    &verdict.values[2], &verdict.values[3], &consumed) == 4;
    if (!verdict.four) return verdict;
    const std::string read = text.substr(0, static_cast<size_t>(consumed));
    verdict.honest = read.find_first_of("+-") == std::string::npos;
    size_t from = 0;
    for (int i = 0; i < 4 && verdict.honest; ++i) {
        const size_t dot = read.find('.', from);
        const std::string part = read.substr(from, dot == std::string::npos ? dot : dot - from);
        errno = 0;
        const unsigned long long value = std::strtoull(part.c_str(), nullptr, 10);
        verdict.honest = errno == 0 && value <= 255 && value == verdict.values[i];
        from = dot + 1;
    }
    return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the text and its terminator, so that reading past the end is caught.
    auto* text = static_cast<char*>(std::malloc(size + 1));
    if (size > 0) std::memcpy(text, data, size);
    text[size] = '\0';
    const auto octets = read_address_text(text);
    const ScanfVerdict verdict = scan(text);
    std::free(text);

    FUZZ_CHECK(octets.has_value() == (verdict.four && verdict.honest));
    if (octets) {
        for (int i = 0; i < 4; ++i)
            FUZZ_CHECK((*octets)[static_cast<size_t>(i)] == verdict.values[i]);
    }
    return 0;
}
