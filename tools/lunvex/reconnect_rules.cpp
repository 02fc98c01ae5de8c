/*
 * Turns attempt counts, times and frame counts into pause lengths and an estimate of the frames
 * missed, keeping no state between calls.
 */
#include "reconnect_rules.hpp"

#include <algorithm>
#include <cmath>

namespace lunvex::tool {

double backoff_s(unsigned attempt) {
    constexpr unsigned kLongestStep = 4;  // 2^4 = 16 s
    if (attempt == 0) return 0;
    // Attempt 1 gives 1 << 0 = 1 s and attempt 4 gives 8 s; the cap also keeps the shift within
    // the width of unsigned.
    return static_cast<double>(1U << std::min(attempt - 1, kLongestStep));
}

double frame_interval_s(double first_to_last_s, uint64_t events, double nominal_s) {
    // Written as "not above zero" so that NaN takes the nominal interval too.
    if (events < 2 || !(first_to_last_s > 0)) return nominal_s;
    return first_to_last_s / static_cast<double>(events - 1);
}

uint64_t frames_missed(double gap_s, double interval_s, uint64_t broken_in_gap) {
    if (!(interval_s > 0) || !(gap_s > 0)) return 0;
    // The gap holds round(gap / interval) intervals, one of them the frame after it.
    const double intervals = std::round(gap_s / interval_s);
    if (intervals < 2) return 0;
    // A 1.0 s gap at 0.1 s holds 10 intervals, so 9 frames lie between; with 2 broken, 7 are
    // missed. The 1e15 cap keeps the cast defined for a huge quotient.
    const auto between = static_cast<uint64_t>(std::min(intervals - 1, 1e15));
    return between > broken_in_gap ? between - broken_in_gap : 0;
}

}  // namespace lunvex::tool
