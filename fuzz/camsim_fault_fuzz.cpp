// lunvex-camsim's reading of what an operator types (on its command line, its console or its
// control socket): a refused fault text leaves the plan as it was, a taken one is told back in
// words that make the same plan again, and a number is taken only inside its range.
#include <cmath>
#include <sstream>
#include <string>

#include "checked_number.hpp"
#include "fault_text.hpp"
#include "fuzz_check.hpp"

using namespace lunvex::camsim;

namespace {

void check_round_trip(const lunvex::sim::FaultPlan& plan) {
    const auto told = describe_faults(plan);
    auto again = operator_plan();
    for (const auto& line : told) FUZZ_CHECK(apply_fault(line, again).error.empty());
    FUZZ_CHECK(describe_faults(again) == told);
}

void check_numbers(const std::string& text) {
    std::string why;
    if (const auto whole = read_unsigned(text, {3, 1000}, why)) {
        FUZZ_CHECK(*whole >= 3 && *whole <= 1000);
    } else {
        FUZZ_CHECK(!why.empty());
    }
    why.clear();
    if (const auto real = read_real(text, {-1.5, 2.0}, why)) {
        FUZZ_CHECK(std::isfinite(*real) && *real >= -1.5 && *real <= 2.0);
    } else {
        FUZZ_CHECK(!why.empty());
    }
}

}  // namespace

// Each line of the input is one fault text, applied in turn to the same plan. The plan the
// lines made is told back and made again once, at the end: each plan on the way is the end of
// a shorter input, and making it again costs the square of its rules.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    auto plan = operator_plan();
    auto told = describe_faults(plan);
    std::string line;
    for (int count = 0; count < 32 && std::getline(lines, line); ++count) {
        check_numbers(line);
        const FaultChange change = apply_fault(line, plan);
        if (!change.error.empty()) {
            FUZZ_CHECK(describe_faults(plan) == told && !change.mute_ms);
            continue;
        }
        told = describe_faults(plan);
    }
    check_round_trip(plan);
    return 0;
}
