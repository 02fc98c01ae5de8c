// Reads one frame's pixel bytes from standard input (as a test pulled them out of a saved TIFF
// file) and tells whether they are exactly a frame the simulator sends: the frame number
// stamped in its first pixels picks the expected frame, which the simulator's own pattern
// renders. Prints "frame N" and exits 0 on a match; otherwise says where it differs, exits 1.
#include <cstdio>
#include <memory>

#include "binary_input.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/pixel_format.hpp"

int main() {
    lunvex::test::use_binary_standard_input();
    using lunvex::protocol::kFrameBytes;
    auto data = std::make_unique<uint8_t[]>(kFrameBytes);
    size_t have = 0;
    while (have < kFrameBytes) {
        size_t got = std::fread(data.get() + have, 1, kFrameBytes - have, stdin);
        if (got == 0) break;
        have += got;
    }
    if (have != kFrameBytes || std::fgetc(stdin) != EOF) {
        std::printf("pixel data is %zu%s bytes, a frame is %zu\n", have,
                    have == kFrameBytes ? " or more" : "", kFrameBytes);
        return 1;
    }
    auto number = lunvex::sim::stamped_frame_number(data.get());
    if (!number) {
        std::printf("no frame number stamped in the first pixels\n");
        return 1;
    }
    if (auto offset = lunvex::sim::first_mismatch(*number, data.get())) {
        std::printf("frame %llu differs from the simulator's at byte %zu\n",
                    static_cast<unsigned long long>(*number), *offset);
        return 1;
    }
    std::printf("frame %llu\n", static_cast<unsigned long long>(*number));
    return 0;
}
