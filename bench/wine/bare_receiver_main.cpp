// wine_bare_receiver.exe HOST_IP FRAMES: the bare Winsock receiver, run under Wine by
// wine_stream_bench; prints "ready", then one result line.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bare_receiver.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: wine_bare_receiver HOST_IP FRAMES\n", stderr);
        return 2;
    }
    const auto frames = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    using namespace std::chrono_literals;
    const auto count = lunvex::bench::count_bare_stream(argv[1], frames, 1500ms, 120s);
    std::printf("result datagrams=%llu frames_seen=%u frames_complete=%u seconds=%.3f\n",
                static_cast<unsigned long long>(count.datagrams), count.frames_seen,
                count.frames_complete, count.seconds);
    return 0;
}
