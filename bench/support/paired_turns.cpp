/*
 * Turns figures taken round by round into ratios between contenders and prints them as a table.
 * pair_ratios() and ratios_to_first() choose which contenders meet; both leave the division to
 * round_ratios() and the median and range to summarise().
 */
#include "paired_turns.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lunvex::bench {

std::vector<double> round_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t round = 0; round < std::min(a.size(), b.size()); ++round) {
        // A round without a positive divisor is dropped: 2, 3, 4 over 1, 0, 2 leave 2 and 2, so a
        // position in the result need not be the round's number.
        if (b[round] > 0) ratios.push_back(a[round] / b[round]);
    }
    return ratios;
}

double reach(const Summary& summary) {
    if (summary.median <= 0) return 0;
    // The farther end counts: a median of 2 with a range of 1.8 to 2.5 gives 0.5 / 2 = 0.25.
    return std::max(summary.high - summary.median, summary.median - summary.low) / summary.median;
}

namespace {

PairRatio pair_of(std::string what, const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios = round_ratios(a, b);
    // summarise() sorts a copy of its own, so `ratios` stays in round order for the printout.
    const Summary summary = summarise(ratios);
    const size_t rounds = ratios.size();
    return {std::move(what), summary, rounds, std::move(ratios)};
}

}  // namespace

std::vector<PairRatio> pair_ratios(const std::string& what, const std::vector<std::string>& names,
                                   const std::vector<std::vector<double>>& figures) {
    std::vector<PairRatio> pairs;
    for (size_t i = 0; i < names.size() && i < figures.size(); ++i) {
        // Starting at i + 1 takes each pair once: A, B, C give A/B, A/C and B/C.
        for (size_t j = i + 1; j < names.size() && j < figures.size(); ++j)
            pairs.push_back(
                pair_of(what + " " + names[i] + "/" + names[j], figures[i], figures[j]));
    }
    return pairs;
}

std::vector<PairRatio> ratios_to_first(const std::string& what,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::vector<double>>& figures) {
    std::vector<PairRatio> pairs;
    // With fewer than two contenders the loop does not run, so the baseline at index 0 is not
    // touched.
    for (size_t i = 1; i < names.size() && i < figures.size(); ++i)
        pairs.push_back(pair_of(what + " " + names[i] + " / " + names[0], figures[i], figures[0]));
    return pairs;
}

void print_pair_ratios(std::FILE* out, const std::vector<PairRatio>& pairs, bool each_round) {
    std::fprintf(out, "%-76s %8s %19s %8s %6s\n", "ratio", "median", "[range]", "reach", "pairs");
    for (const PairRatio& pair : pairs) {
        std::fprintf(out, "%-76s %8.3f [%7.3f-%7.3f] %7.1f%% %6zu\n", pair.what.c_str(),
                     pair.ratio.median, pair.ratio.low, pair.ratio.high, reach(pair.ratio) * 100.0,
                     pair.rounds);
        if (!each_round) continue;
        std::fprintf(out, "  each round:");
        for (const double ratio : pair.each) std::fprintf(out, " %.3f", ratio);
        std::fprintf(out, "\n");
    }
}

}  // namespace lunvex::bench
