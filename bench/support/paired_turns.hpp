// Comparisons measured in turns: every contender runs once per round, the rounds rotating who
// goes first (A B C, B C A, C A B, ...), so that a drift of a shared machine lands on every
// contender alike instead of on whichever ran as a block. A comparison is the ratio of two
// contenders within each round, summarised over the rounds; a ratio of medians taken over
// blocks would carry the drift between the blocks. Any benchmark in bench/ that compares
// receivers, tools or builds measures through this.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_probe.hpp"

namespace lunvex::bench {

// The contenders of one comparison: a name and a turn each, in the order they are reported.
template <class Result>
struct Contenders {
    std::vector<std::string> names;
    std::vector<std::function<Result()>> turns;
    void add(std::string name, std::function<Result()> turn) {
        names.push_back(std::move(name));
        turns.push_back(std::move(turn));
    }
};

// Runs `rounds` rounds of every turn; result[contender][round]. Each turn must set up its own
// footing (a fresh receiver, a fresh ring), so that none inherits the state of the one before.
template <class Result>
std::vector<std::vector<Result>> run_in_turns(const std::vector<std::function<Result()>>& turns,
                                              unsigned rounds) {
    std::vector<std::vector<Result>> results(turns.size());
    for (unsigned round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < turns.size(); ++k) {
            const size_t contender = (round + k) % turns.size();
            results[contender].push_back(turns[contender]());
        }
    }
    return results;
}

// The ratio a/b of each round where both figures exist (b > 0).
std::vector<double> round_ratios(const std::vector<double>& a, const std::vector<double>& b);

// How far the range reaches from the median, as a share of the median (0.1: within +-10 %).
double reach(const Summary& summary);

struct PairRatio {
    std::string what;  // "unpaced CPU per frame library/bare"
    Summary ratio;     // over the rounds
    size_t rounds = 0;
    std::vector<double> each;  // round by round, for a look at how many rounds a ratio needs
};

// Every pair (i, j), i before j in `names`, of one figure: figures[contender][round].
std::vector<PairRatio> pair_ratios(const std::string& what, const std::vector<std::string>& names,
                                   const std::vector<std::vector<double>>& figures);

// Each contender after the first against the first (a baseline, or a set-up and its variants).
std::vector<PairRatio> ratios_to_first(const std::string& what,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::vector<double>>& figures);

// With `each_round`, every round's ratio follows its summary.
void print_pair_ratios(std::FILE* out, const std::vector<PairRatio>& pairs,
                       bool each_round = false);

}  // namespace lunvex::bench
