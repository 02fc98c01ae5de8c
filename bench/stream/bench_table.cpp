/*
 * Condenses the repetitions of one benchmark setting into a Row and prints rows as an aligned text
 * table. row_of gathers each figure of the Reps into a series of its own and summarises it.
 */
#include "bench_table.hpp"

#include <cstdio>

namespace lunvex::bench {

Row row_of(std::string mode, std::string receiver, const std::vector<Rep>& reps) {
    std::vector<double> fps, lost;
    for (const Rep& r : reps) {
        fps.push_back(r.frames_per_second);
        lost.push_back(static_cast<double>(r.lost));
    }
    return {std::move(mode), std::move(receiver), summarise(fps), summarise(lost),
            summarise(cpu_per_frame(reps))};
}

std::vector<double> cpu_per_frame(const std::vector<Rep>& reps) {
    std::vector<double> cpu;
    for (const Rep& r : reps) cpu.push_back(r.cpu_ms_per_frame);
    return cpu;
}

void print_rows(const char* title, const std::vector<Row>& rows) {
    std::printf("\n%s\n%-9s %-36s %24s %20s %24s\n", title, "sending", "receiver",
                "frames/s median [range]", "lost median [max]", "CPU ms/frame [range]");
    for (const Row& r : rows) {
        // Column widths match the headings: 8+1+1+6+1+6+1 = 24 for frames/s and CPU, 8+1+1+9+1 =
        // 20 for lost. Change both formats together.
        std::printf("%-9s %-36s %8.2f [%6.2f-%6.2f] %8.0f [%9.0f] %8.2f [%6.2f-%6.2f]\n",
                    r.mode.c_str(), r.receiver.c_str(), r.fps.median, r.fps.low, r.fps.high,
                    r.lost.median, r.lost.high, r.cpu.median, r.cpu.low, r.cpu.high);
    }
}

}  // namespace lunvex::bench
