// Long runs: many connections, handles and frames, and what the process holds afterwards.
// A short count runs in CI; LUNVEX_SOAK_CYCLES and LUNVEX_SOAK_FRAMES ask for longer runs (every
// connect pauses 5 s, so 500 cycles take about 45 minutes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "camera_fixture.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "process_figures.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;

// Under a sanitizer, freed memory waits in a quarantine (so resident memory says nothing of
// leaks, which LeakSanitizer checks instead), and the receiver runs too slowly for line rate.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Allocator caches and the loader's lazily bound symbols may settle after the first cycle; a
// leak of one ring's bookkeeping, a socket buffer or a thread stack per cycle would exceed this
// within a few cycles.
constexpr int64_t kResidentSlackKib = 8 * 1024;

void expect_same_holdings(const ProcessFigures& first, const ProcessFigures& last,
                          unsigned cycles) {
    EXPECT_EQ(last.descriptors, first.descriptors) << "after " << cycles << " cycles";
    EXPECT_EQ(last.threads, first.threads) << "after " << cycles << " cycles";
    if (!kSanitized) {
        EXPECT_LE(last.resident_kib, first.resident_kib + kResidentSlackKib)
            << "after " << cycles << " cycles";
    }
    ::testing::Test::RecordProperty("cycles", std::to_string(cycles));
    ::testing::Test::RecordProperty("after_first", std::to_string(first.descriptors) + " fds, " +
                                                       std::to_string(first.threads) +
                                                       " threads, " +
                                                       std::to_string(first.resident_kib) + " KiB");
    ::testing::Test::RecordProperty("after_last", std::to_string(last.descriptors) + " fds, " +
                                                      std::to_string(last.threads) + " threads, " +
                                                      std::to_string(last.resident_kib) + " KiB");
}

// Long runs report their figures as they go, so that an interrupted run still tells something.
void report(const char* what, unsigned cycle, unsigned cycles, const ProcessFigures& figures) {
    const unsigned every = std::max(25u, cycles / 20);
    if (cycles < 20 || (cycle % every != 0 && cycle != 1 && cycle != cycles)) return;
    std::printf("%s %u/%u: %d fds, %d threads, %lld KiB resident\n", what, cycle, cycles,
                figures.descriptors, figures.threads, static_cast<long long>(figures.resident_kib));
    std::fflush(stdout);
}

class SoakTest : public SimulatedCameraTest {
protected:
    int32_t connect(lunvex_camera* camera) {
        return lunvex_camera_connect(camera, net_.camera().c_str(), net_.host().c_str());
    }

    // Runs `cycle` `cycles` times and compares what the process holds after the first and the
    // last one. The threads of this process at rest are those before the first cycle.
    template <typename Cycle>
    void soak(const char* what, unsigned cycles, Cycle cycle) {
        const int resting_threads = process_figures().threads;
        ProcessFigures first;
        ProcessFigures last;
        for (unsigned k = 1; k <= cycles; ++k) {
            cycle();
            if (HasFatalFailure()) return;
            last = settled_figures(resting_threads, 2s);
            if (k == 1) first = last;
            report(what, k, cycles, last);
        }
        EXPECT_EQ(last.threads, resting_threads);
        expect_same_holdings(first, last, cycles);
    }
};

TEST_F(SoakTest, ConnectDisconnectCyclesHoldNothingExtra) {
    const unsigned cycles = count_from_environment("LUNVEX_SOAK_CYCLES", 3);
    soak("connect/disconnect", cycles, [&] {
        ASSERT_EQ(connect(camera_.get()), 0);
        lunvex_version_info info;
        ASSERT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), 0);
        ASSERT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
        sim_->clear_requests();  // the simulator's log of requests is not the library's memory
    });
}

TEST_F(SoakTest, DestroyWhileConnectedHoldsNothingExtra) {
    camera_.reset();
    const unsigned cycles = count_from_environment("LUNVEX_SOAK_CYCLES", 3);
    soak("create/connect/destroy", cycles, [&] {
        lunvex_camera* camera = lunvex_camera_create();
        ASSERT_NE(camera, nullptr);
        const int32_t status = connect(camera);
        lunvex_camera_destroy(camera);  // disconnects first
        sim_->clear_requests();
        ASSERT_EQ(status, 0);
    });
}

TEST_F(SoakTest, CreateDestroyCyclesHoldNothingExtra) {
    soak("create/destroy", 2000, [] {
        lunvex_camera* camera = lunvex_camera_create();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(lunvex_camera_disconnect(camera), LUNVEX_EINVAL);
        lunvex_camera_destroy(camera);
    });
}

// Fast mode at the simulator's full link rate: every frame the camera sent in one piece
// while the application read is in the ring, with its own pixels, and none is reported broken.
class FastStreamSoakTest : public SimulatedCameraTest {
protected:
    const uint8_t* slot_bytes(int32_t slot) {
        const lunvex_frame_info info{slot, 0};
        uint16_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size), 0);
        return reinterpret_cast<const uint8_t*>(data);
    }
};

TEST_F(FastStreamSoakTest, ThousandsOfFramesAtLineRateLoseNothing) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer slows the receiver below line rate";
    const unsigned frames = count_from_environment("LUNVEX_SOAK_FRAMES", 150);
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(lunvex_camera_set_exposure(camera_.get(), 2, 0.001, 0.0), 0);
    ASSERT_EQ(lunvex_camera_start_exposure(camera_.get()), 0);

    std::optional<uint64_t> first;
    uint64_t last = 0;
    int32_t last_slot = -1;
    unsigned skipped = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!first || last - *first + 1 < frames) {
        lunvex_frame_info info{-7, 0};
        ASSERT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), 0)
            << "after frame " << last;
        const int32_t slot = info.slot;  // a packed field: compared as a copy
        const std::optional<uint64_t> stamp = sim::stamped_frame_number(slot_bytes(slot));
        ASSERT_TRUE(stamp.has_value()) << "slot " << slot;
        if (first) {
            ASSERT_EQ(slot, (last_slot + static_cast<int32_t>(*stamp - last)) % 16);
            ASSERT_LT(*stamp - last, 16u) << "the reader fell a whole ring behind";
            // Completions between two waits leave one signal; the frames in between must
            // still be in their slots.
            for (uint64_t missed = last + 1; missed < *stamp; ++missed, ++skipped) {
                const int32_t held = (last_slot + static_cast<int32_t>(missed - last)) % 16;
                ASSERT_EQ(sim::stamped_frame_number(slot_bytes(held)), missed);
            }
        } else {
            first = stamp;
        }
        if ((*stamp - *first) % 100 == 0) {
            ASSERT_TRUE(sim::frame_matches(*stamp, slot_bytes(slot))) << "frame " << *stamp;
        }
        last = *stamp;
        last_slot = slot;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(lunvex_camera_stop_exposure(camera_.get()), 0);

    std::set<uint64_t> sent_whole;
    for (const sim::SentFrame& sent : sim_->sent_frames()) {
        if (sent.outcome == sim::FrameOutcome::Complete) sent_whole.insert(sent.frame_number);
    }
    for (uint64_t frame = *first; frame <= last; ++frame) {
        ASSERT_EQ(sent_whole.count(frame), 1u) << "frame " << frame << " was not sent whole";
    }
    RecordProperty("frames", std::to_string(last - *first + 1));
    RecordProperty("frames_per_second",
                   std::to_string(static_cast<double>(last - *first + 1) / seconds));
    RecordProperty("seen_only_in_the_ring", std::to_string(skipped));
}

}  // namespace
}  // namespace lunvex::test
