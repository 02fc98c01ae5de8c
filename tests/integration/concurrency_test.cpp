// Threads at once: several application threads on one handle while frames stream and the
// clock synchronisation runs, two handles on two threads, and a disconnect while the clock
// synchronisation's transaction still waits for its reply.
// LUNVEX_TEST_RINGS 2
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_fixture.hpp"
#include "case_names.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "process_figures.hpp"
#include "setup_file_helpers.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sim::CommandRule clock_sync_rule(sim::CommandFault fault, unsigned skip, unsigned delay_ms) {
    sim::CommandRule rule;
    rule.group = 9;
    rule.command = 0;
    rule.fault = fault;
    rule.skip = skip;
    rule.count = 1;
    rule.delay_ms = delay_ms;
    return rule;
}

// The receiver's counts, for the message of a frame wait that failed: they tell a receiver that
// fell behind (datagrams still arriving, none missing) from one that lost datagrams.
std::string stream_figures(lunvex_camera* camera) {
    lunvex_stream_statistics figures{};
    if (lunvex_camera_get_stream_statistics(camera, &figures) != 0) return " (no statistics)";
    return " (complete " + std::to_string(figures.frames_completed) + ", broken " +
           std::to_string(figures.frames_broken) + ", datagrams " +
           std::to_string(figures.datagrams_received) + ", missing " +
           std::to_string(figures.datagrams_missing) + ", dropped by the system " +
           std::to_string(figures.datagrams_dropped) + ")";
}

// Waits while the receiver takes in what the camera sent, until it holds `datagrams` in all. Every
// handle's receiver is pinned to processor 2, so the two handles' receivers share one processor;
// under ThreadSanitizer they drain a frame the camera sent in a burst more slowly than the frame
// wait allows (seen: 2,600 datagrams still queued, none lost, when the wait ended). A receiver
// that takes in nothing for the wait's margin is left to the frame wait to report.
void wait_for_receiver(lunvex_camera* camera, uint64_t datagrams) {
    const auto give_up = Clock::now() + 120s;
    uint64_t seen = 0;
    auto progress = Clock::now();
    while (Clock::now() < give_up) {
        lunvex_stream_statistics figures{};
        if (lunvex_camera_get_stream_statistics(camera, &figures) != 0 ||
            figures.datagrams_received >= datagrams)
            return;
        if (figures.datagrams_received != seen) {
            seen = figures.datagrams_received;
            progress = Clock::now();
        } else if (Clock::now() - progress > 3s) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Every frame the camera sends is read, in its turn and with its own pixels. The wait begins
// once the camera has sent the frame and the receiver has taken it in: under a sanitizer the
// simulator's own preparation of a frame, or the receiver's work, can outlast the frame wait.
void stream_frames(lunvex_camera* camera, sim::CameraSimulator& sim, size_t count,
                   std::vector<std::string>& problems) {
    for (size_t k = 0; k < count; ++k) {
        if (!sim.send_frame()) {
            problems.push_back("the camera sent no frame " + std::to_string(k));
            return;
        }
        wait_for_receiver(camera, (k + 1) * uint64_t{LUNVEX_FRAME_DATAGRAMS});
        lunvex_frame_info info{-7, 0};
        const int32_t status = lunvex_camera_read_frame_ready_event(camera, &info);
        if (status != 0) {
            problems.push_back("frame " + std::to_string(k) + ": wait " + std::to_string(status) +
                               stream_figures(camera));
            return;
        }
        uint16_t* data = nullptr;
        size_t size = 0;
        if (info.slot != static_cast<int32_t>(k % 16) ||
            lunvex_camera_get_frame_data(camera, &info, &data, &size) != 0 ||
            !sim::stamped_frame_number(reinterpret_cast<const uint8_t*>(data))) {
            problems.push_back("frame " + std::to_string(k) + " in slot " +
                               std::to_string(info.slot));
        }
    }
}

// Requests leave one at a time, each with the next sequence number: the transaction lock
// holds from taking the number to the end of the reply's validation.
void expect_sequence_in_order(const std::vector<sim::RecordedRequest>& requests) {
    for (size_t k = 1; k < requests.size(); ++k) {
        ASSERT_EQ(requests[k].sequence, static_cast<uint8_t>(requests[k - 1].sequence + 1))
            << "request " << k << " of " << requests.size();
    }
}

// These tests are about threads, not speed: under ThreadSanitizer, which slows the pixel thread
// several times over, the cameras send at a rate its receiver keeps on a busy machine.
#if defined(__SANITIZE_THREAD__)
constexpr double kLinkGbps = 2.0;
#else
constexpr double kLinkGbps = kTestStreamGbps;
#endif

class ConcurrencyTest : public SimulatedCameraTest {
protected:
    void configure(sim::SimulatorConfig& config) override { config.link_gbps = kLinkGbps; }
};

TEST_F(ConcurrencyTest, ApplicationThreadsShareOneHandleWithTheStreamAndTheClockSync) {
    // The second synchronisation (30 s after the first) answers late, so that it holds the
    // transaction lock while the application threads queue behind it.
    sim::FaultPlan plan;
    plan.commands.push_back(clock_sync_rule(sim::CommandFault::LateReply, 1, 1500));
    sim_->set_fault_plan(plan);
    ASSERT_EQ(connect(), 0);
    lunvex_camera* camera = camera_.get();

    std::atomic<bool> running{true};
    // The threads call until told to stop; the count only bounds a run that is never told.
    // It must outlast the whole test on a fast machine: 100,000 calls took under 30 s here.
    constexpr int kCallBound = 20000000;
    std::vector<std::vector<std::string>> problems(4);
    const auto record = [&problems](size_t thread, const char* call, int32_t status) {
        if (status != 0)
            problems[thread].push_back(std::string(call) + " " + std::to_string(status));
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        lunvex_version_info info;
        for (int k = 0; k < kCallBound && running; ++k) {
            record(0, "version", lunvex_camera_get_firmware_version(camera, &info));
            if (std::memcmp(&info.fpga_version, sim_->config().fpga_version.data(), 15) != 0) {
                problems[0].push_back("another reply's version");
            }
        }
    });
    threads.emplace_back([&] {
        lunvex_temp_power thermal;
        lunvex_alarms alarms;
        lunvex_exposure_config config;
        for (int k = 0; k < kCallBound && running; ++k) {
            record(1, "temperature", lunvex_camera_get_temp_power(camera, &thermal));
            record(1, "alarms", lunvex_camera_get_alarms(camera, &alarms));
            record(1, "exposure config", lunvex_camera_get_exposure_config(camera, &config));
        }
    });
    threads.emplace_back([&] {
        lunvex_camera_properties properties;
        for (int k = 0; k < kCallBound && running; ++k) {
            record(2, "properties", lunvex_camera_get_properties(camera, &properties));
            if (properties.serial_number != sim_->config().serial_number) {
                problems[2].push_back("another reply's properties");
            }
        }
    });
    // Frames go out while the second synchronisation comes due.
    stream_frames(camera, *sim_, 40, problems[3]);
    const bool synchronised = sim_->wait_for_request(9, 0, 2, 40s);
    // The threads queued behind the late reply go on once it has come.
    const size_t versions = sim_->request_count(0, 0);
    const bool went_on = sim_->wait_for_request(0, 0, versions + 20, 10s);
    running = false;
    for (auto& thread : threads) thread.join();

    EXPECT_TRUE(synchronised);
    EXPECT_TRUE(went_on);
    for (const auto& list : problems) EXPECT_TRUE(list.empty()) << list.front();
    const auto requests = sim_->requests();
    expect_sequence_in_order(requests);
    RecordProperty("transactions", std::to_string(requests.size()));
}

TEST_F(ConcurrencyTest, TwoHandlesOnTwoThreadsStayApart) {
    sim::SimulatorConfig second_config;
    second_config.camera_ip = net_.address(4);
    second_config.host_ip = net_.address(3);
    second_config.serial_number = 610043;
    second_config.link_gbps = kLinkGbps;
    sim::CameraSimulator second(second_config);
    ASSERT_EQ(second.start(), 0);
    Handle other = make_handle();

    struct Side {
        lunvex_camera* camera;
        sim::CameraSimulator* sim;
        std::string camera_ip;
        std::string host_ip;
        std::vector<std::string> problems;
    };
    Side sides[2] = {{camera_.get(), sim_.get(), net_.camera(), net_.host(), {}},
                     {other.get(), &second, net_.address(4), net_.address(3), {}}};
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer shadows every received byte with four: half a ring round on each side
    // (12 GB in all) leaves room on a 24 GB machine, where a full round and more took 20 GB.
    constexpr size_t kFrames = 8;
#else
    constexpr size_t kFrames = 20;  // past the end of the ring on both
#endif
    const auto run = [](Side& side) {
        const int32_t connected =
            lunvex_camera_connect(side.camera, side.camera_ip.c_str(), side.host_ip.c_str());
        if (connected != 0) {
            side.problems.push_back("connect " + std::to_string(connected));
            return;
        }
        stream_frames(side.camera, *side.sim, kFrames, side.problems);
        lunvex_camera_properties properties;
        for (int k = 0; k < 200; ++k) {
            const int32_t status = lunvex_camera_get_properties(side.camera, &properties);
            if (status != 0 || properties.serial_number != side.sim->config().serial_number) {
                side.problems.push_back("properties " + std::to_string(status));
                break;
            }
        }
        const int32_t disconnected = lunvex_camera_disconnect(side.camera);
        if (disconnected != 0)
            side.problems.push_back("disconnect " + std::to_string(disconnected));
    };
    std::thread first_thread(run, std::ref(sides[0]));
    std::thread second_thread(run, std::ref(sides[1]));
    first_thread.join();
    second_thread.join();

    for (const Side& side : sides) {
        EXPECT_TRUE(side.problems.empty()) << side.camera_ip << ": " << side.problems.front();
        size_t whole = 0;
        for (const auto& sent : side.sim->sent_frames()) {
            whole += sent.outcome == sim::FrameOutcome::Complete ? 1 : 0;
        }
        EXPECT_EQ(whole, kFrames) << side.camera_ip;
        expect_sequence_in_order(side.sim->requests());
    }
    // Both connects updated the one setup file at the same time; neither entry is lost.
    const std::string content = file_bytes(home_.setup_file()).value_or("");
    EXPECT_NE(content.find("<serial_number>610042</serial_number>"), std::string::npos);
    EXPECT_NE(content.find("<serial_number>610043</serial_number>"), std::string::npos);
    second.stop();
}

// A disconnect while the clock synchronisation waits for a reply that comes late or never:
// it returns within the transaction's reply wait, releases every thread, and the camera's late
// reply finds nothing to harm.
struct PendingSync {
    const char* name;
    sim::CommandFault fault;
    unsigned delay_ms;
};

using lunvex::test::PrintTo;  // prints the case by its name

class DisconnectDuringClockSync : public SimulatedCameraTest,
                                  public ::testing::WithParamInterface<PendingSync> {};

TEST_P(DisconnectDuringClockSync, ReturnsWithinTheReplyWaitAndLeavesNoThread) {
    const int resting_threads = process_figures().threads;
    sim::FaultPlan plan;
    plan.commands.push_back(clock_sync_rule(GetParam().fault, 1, GetParam().delay_ms));
    sim_->set_fault_plan(plan);
    ASSERT_EQ(connect(), 0);
    ASSERT_TRUE(sim_->wait_for_request(9, 0, 2, 40s));
    const auto start = Clock::now();
    EXPECT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 5500ms);
    EXPECT_FALSE(is_lunvex_camera_connected(camera_.get()));
    EXPECT_EQ(settled_figures(resting_threads, 2s).threads, resting_threads);
    RecordProperty(
        "disconnect_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // The handle connects again once the late reply has come and gone (a reply that arrives
    // during the next connection's first transaction fails it, as any late reply does).
    const auto requests = sim_->requests();
    auto due = Clock::now();
    for (const auto& request : requests) {
        if (request.group == 9)
            due = request.arrival + std::chrono::milliseconds(GetParam().delay_ms);
    }
    std::this_thread::sleep_until(due + 500ms);
    sim_->clear_fault_plan();
    ASSERT_EQ(connect(), 0);
    lunvex_version_info info;
    EXPECT_EQ(lunvex_camera_get_firmware_version(camera_.get(), &info), 0);
}

INSTANTIATE_TEST_SUITE_P(Concurrency, DisconnectDuringClockSync,
                         ::testing::Values(PendingSync{"Silent", sim::CommandFault::Silence, 0},
                                           PendingSync{"Late", sim::CommandFault::LateReply, 3000}),
                         [](const ::testing::TestParamInfo<PendingSync>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace lunvex::test
