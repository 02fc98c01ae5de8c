// Rows of the stream benchmark's tables: median [range] of repetitions.
#pragma once

#include <string>
#include <vector>

#include "bench_probe.hpp"
#include "library_run.hpp"

namespace lunvex::bench {

struct Row {
    std::string mode, receiver;
    Summary fps, lost, cpu;
};

Row row_of(std::string mode, std::string receiver, const std::vector<Rep>& reps);
// One figure of each repetition, in order.
std::vector<double> cpu_per_frame(const std::vector<Rep>& reps);
void print_rows(const char* title, const std::vector<Row>& rows);

}  // namespace lunvex::bench
