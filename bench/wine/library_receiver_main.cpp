// wine_library_receiver.exe CAMERA_IP HOST_IP FRAMES: the library under Wine, through its
// public interface in fast mode, against the native simulator that wine_stream_bench runs;
// prints one result line in the bare receiver's terms. Frames that complete while nobody
// waits collapse into one announcement, so the complete frames are the stamped frame numbers
// announced after the first one, less the broken ones, over the time since the first.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "LunvexClient.h"
#include "lunvex_sim/sky_pattern.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::optional<uint64_t> frame_number(lunvex_camera* camera, const lunvex_frame_info& info) {
    uint16_t* data = nullptr;
    size_t size = 0;
    if (lunvex_camera_get_frame_data(camera, &info, &data, &size) != 0) return std::nullopt;
    return lunvex::sim::stamped_frame_number(reinterpret_cast<const uint8_t*>(data));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: wine_library_receiver CAMERA_IP HOST_IP FRAMES\n", stderr);
        return 2;
    }
    const auto frames = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    lunvex_camera* camera = lunvex_camera_create();
    int32_t status = lunvex_camera_connect(camera, argv[1], argv[2]);
    if (status == 0) status = lunvex_camera_set_exposure(camera, 2, 0.001, 0.0);
    if (status == 0) status = lunvex_camera_start_exposure(camera);
    std::optional<uint64_t> first, last;
    unsigned broken = 0;
    Clock::time_point first_at, last_at;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (status == 0 && Clock::now() < deadline && (!first || *last - *first < frames + broken)) {
        lunvex_frame_info info{-1, 0};
        const int32_t waited = lunvex_camera_read_frame_ready_event(camera, &info);
        if (waited == LUNVEX_ECANCELED) {
            ++broken;
            continue;
        }
        if (waited != 0) break;
        const auto number = frame_number(camera, info);
        if (!number) continue;
        last = number;
        last_at = Clock::now();
        if (!first) {
            first = number;
            first_at = last_at;
        }
    }
    lunvex_camera_stop_exposure(camera);
    lunvex_camera_disconnect(camera);
    lunvex_camera_destroy(camera);
    if (status != 0) {
        std::fprintf(stderr, "wine_library_receiver: the camera refused with %d\n", status);
        return 1;
    }
    const uint64_t span = first ? *last - *first : 0;
    const unsigned complete = span > broken ? static_cast<unsigned>(span - broken) : 0;
    std::printf("result datagrams=0 frames_seen=%llu frames_complete=%u seconds=%.3f\n",
                static_cast<unsigned long long>(span), complete,
                std::chrono::duration<double>(last_at - first_at).count());
    return 0;
}
