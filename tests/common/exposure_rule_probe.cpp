// The exposure rule as a filter, for comparing the Python package's mirror with it: reads
// lines "SECONDS SPEED" and writes for each "FIT<TAB>MILLISECONDS<TAB>SPEED0<TAB>TEXT". The
// first line written holds the limits: "limits STEP_MS LONGEST_MS SPEED0_SHORTEST_MS".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "exposure_rule.hpp"

namespace {

const char* fit_name(lunvex::rules::ExposureFit fit) {
    switch (fit) {
        case lunvex::rules::ExposureFit::Exact:
            return "exact";
        case lunvex::rules::ExposureFit::Rounded:
            return "rounded";
        case lunvex::rules::ExposureFit::Refused:
            return "refused";
    }
    return "?";
}

}  // namespace

int main() {
    namespace rules = lunvex::rules;
    std::printf("limits %u %u %u\n", rules::kExposureStepMs, rules::kLongestExposureMs,
                rules::kShortestSpeed0ExposureMs);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string seconds_word;
        unsigned speed = 0;
        if (!(words >> seconds_word >> speed)) return 2;
        // strtod reads what Python's repr writes, "nan" and "inf" included.
        const double seconds = std::strtod(seconds_word.c_str(), nullptr);
        const rules::ExposureChoice choice = rules::choose_exposure(seconds, speed);
        std::printf("%s\t%u\t%d\t%s\n", fit_name(choice.fit), choice.exposure_ms,
                    choice.below_speed0_minimum ? 1 : 0, choice.text.c_str());
    }
    return 0;
}
