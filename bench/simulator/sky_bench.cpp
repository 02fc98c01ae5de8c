// What rendering a frame of the simulated sky costs against copying a frame, both measured in
// this run on one processor: the sender needs a frame every 100 ms at 10 Gbit/s, and its
// renderer fills the frame buffer piece by piece on a thread beside it. A frame check (a test
// rendering the frame again and comparing) is measured too.
//
//   build-perf/bench/sky_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/pixel_format.hpp"
#include "sky_render.hpp"
#include "sky_scene.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using lunvex::protocol::kFrameBytes;
using lunvex::protocol::kFramePixels;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    namespace sim = lunvex::sim;
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    auto source = std::make_unique<uint16_t[]>(kFramePixels);
    auto target = std::make_unique<uint16_t[]>(kFramePixels);
    std::memset(source.get(), 0x5A, kFrameBytes);
    std::memset(target.get(), 0, kFrameBytes);

    sim::FrameStamp stamp;
    stamp.sensor = {100, 0, 0, 0, 2200};
    auto start = Clock::now();
    const auto scene = sim::sky_scene(stamp.scene);
    const double first = milliseconds_since(start);

    std::vector<double> copy, render, check;
    for (int k = 0; k < frames; ++k) {
        start = Clock::now();
        std::memcpy(target.get(), source.get(), kFrameBytes);
        copy.push_back(milliseconds_since(start));
        stamp.frame_number = static_cast<uint64_t>(k);
        start = Clock::now();
        // As the sender's renderer does it.
        constexpr size_t kPiece = size_t{1} << 18;
        for (size_t p = 0; p < kFramePixels; p += kPiece)
            sim::render_pixels(*scene, stamp, p, std::min(kPiece, kFramePixels - p),
                               target.get() + p);
        render.push_back(milliseconds_since(start));
        start = Clock::now();
        if (!sim::frame_matches(stamp.frame_number, reinterpret_cast<uint8_t*>(target.get()))) {
            std::printf("frame %d does not match its own rendering\n", k);
            return 1;
        }
        check.push_back(milliseconds_since(start));
    }
    const double c = median(copy), r = median(render), m = median(check);
    std::printf("scene (%zu stars and hot pixels' pixels)  %8.1f ms\n",
                scene->special_pixels().size(), first);
    std::printf("memcpy of a frame       %8.1f ms  (baseline)\n", c);
    std::printf(
        "render a frame          %8.1f ms  = %.2f x memcpy: %.1f frames/s on one processor\n", r,
        r / c, 1000.0 / r);
    std::printf("check a frame           %8.1f ms  = %.2f x memcpy\n", m, m / c);
    std::printf("medians of %d frames; 10 Gbit/s carries 10.1 frames/s\n", frames);
    return 0;
}
