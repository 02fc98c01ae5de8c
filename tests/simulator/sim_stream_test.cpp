// The simulator's pixel stream as a host sees it: the exact datagram layout, the frame
// pattern, the link rate and every stream fault of the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "case_names.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "sim_test_host.hpp"
#include "test_net.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using sim::CameraSimulator;
using sim::FrameOutcome;
using sim::SimulatorConfig;
using sim::StreamFaults;

// The rate of the whole-frame tests. A receiver under Wine keeps up with a fraction of
// 10 Gbit/s; the Windows build sets it lower.
#ifndef LUNVEX_TEST_STREAM_GBPS
#define LUNVEX_TEST_STREAM_GBPS 10.0
#endif
constexpr double kStreamGbps = LUNVEX_TEST_STREAM_GBPS;

constexpr size_t kFrame = 122'189'760;
constexpr uint32_t kCount = 14'916;

struct Arrival {
    uint32_t index = 0;
    size_t size = 0;
    std::string from;
    std::string sender;  // address:port, which tells the camera apart where addresses do not
    std::chrono::steady_clock::time_point at;
};

// Collects the datagrams of one frame (or fewer) until the stream goes quiet for `quiet`
// while `sending` (when given) says the sender is done: a sender held up on a busy machine
// does not end the collection early. At most 60 s. When `frame` is given, the pixel bytes of
// each datagram from the camera are put where the layout says they belong.
std::vector<Arrival> collect(SimHost& host, uint8_t* frame, std::chrono::milliseconds quiet,
                             const std::function<bool()>& sending = {}, size_t most = 2 * kCount) {
    std::vector<Arrival> arrivals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (arrivals.size() < most && std::chrono::steady_clock::now() < deadline) {
        auto datagram = host.receive_pixel(quiet);
        if (!datagram && sending && sending()) continue;
        if (!datagram) break;
        const auto& b = datagram->bytes;
        if (b.size() < 8) continue;
        const uint32_t index =
            uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
        arrivals.push_back({index, b.size(), datagram->from,
                            datagram->from + ":" + std::to_string(datagram->from_port),
                            std::chrono::steady_clock::now()});
        if (frame == nullptr || index >= kCount) continue;
        // Offsets written out: 32-byte header first, 16 bytes after.
        if (index == 0 && b.size() == 8208) std::memcpy(frame, &b[32], 8176);
        if (index > 0 && index < kCount - 1 && b.size() == 8208)
            std::memcpy(frame + 8176 + size_t{index - 1} * 8192, &b[16], 8192);
        if (index == kCount - 1 && b.size() == 6112) std::memcpy(frame + 122'183'664, &b[16], 6096);
    }
    return arrivals;
}

class SimStream : public ::testing::Test {
protected:
    SimStream() : host_(net_.host()) {}

    void start(double gbps = kStreamGbps) {
        SimulatorConfig config;
        config.camera_ip = net_.camera();
        config.host_ip = net_.host();
        config.stranger_ip = net_.stranger();
        config.link_gbps = gbps;
        camera_ = std::make_unique<CameraSimulator>(config);
        ASSERT_EQ(camera_->start(), 0);
        const auto announcement = host_.receive_pixel(2000ms);
        ASSERT_TRUE(announcement.has_value());
        EXPECT_TRUE(announcement->bytes.empty());
        EXPECT_EQ(announcement->from, net_.camera());
        EXPECT_EQ(announcement->from_port, 2137);
    }

    // Sends one frame on another thread and collects it here.
    std::pair<std::optional<sim::SentFrame>, std::vector<Arrival>> frame_round(
        uint8_t* frame = nullptr, std::chrono::milliseconds quiet = 500ms) {
        auto sending = std::async(std::launch::async, [this] { return camera_->send_frame(); });
        auto arrivals = collect(host_, frame, quiet, [&sending] {
            return sending.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        });
        return {sending.get(), std::move(arrivals)};
    }

    NetBlock net_;
    SimHost host_;
    std::unique_ptr<CameraSimulator> camera_;
};

TEST_F(SimStream, FrameTravelsInTheExactDatagramLayout) {
    start();
    auto frame = std::make_unique<uint8_t[]>(kFrame);
    const auto [sent, arrivals] = frame_round(frame.get());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->outcome, FrameOutcome::Complete);
    ASSERT_EQ(arrivals.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(arrivals[i].index, i);
        ASSERT_EQ(arrivals[i].size, i == kCount - 1 ? 6112u : 8208u) << "datagram " << i;
        ASSERT_EQ(arrivals[i].from, net_.camera());
    }
    EXPECT_TRUE(sim::frame_matches(sent->frame_number, frame.get()));
    EXPECT_EQ(sim::stamped_frame_number(frame.get()), sent->frame_number);
}

TEST_F(SimStream, FirstDatagramCarriesTheTimestampAtOffset16) {
    start();
    auto sending = std::async(std::launch::async, [this] { return camera_->send_frame(); });
    const auto first = host_.receive_pixel(2000ms);
    const auto second = host_.receive_pixel(2000ms);
    const auto sent = sending.get();
    collect(host_, nullptr, 300ms);
    ASSERT_TRUE(first && second && sent);
    const auto& b = first->bytes;
    ASSERT_EQ(b.size(), 8208u);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 4, b.begin() + 8)),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    uint64_t timestamp = 0;
    for (int i = 0; i < 8; ++i) timestamp |= uint64_t{b[16 + static_cast<size_t>(i)]} << (8 * i);
    EXPECT_EQ(timestamp, sent->timestamp);
    EXPECT_EQ((std::vector<uint8_t>(second->bytes.begin() + 4, second->bytes.begin() + 8)),
              (std::vector<uint8_t>{1, 0, 0, 0}));
    // The second datagram's pixels start at frame byte 8176, right after its 16-byte header.
    const auto stamp = sim::read_stamp(&b[32]);
    ASSERT_TRUE(stamp.has_value());
    uint8_t expected[8192];
    sim::render_frame_bytes(*stamp, 8176, sizeof expected, expected);
    EXPECT_EQ(std::memcmp(&second->bytes[16], expected, sizeof expected), 0);
}

TEST_F(SimStream, FrameSentTheMomentTheCameraStartsGoesOutWhole) {
    // The frame is rendered on threads that the start launches: one asked for before they
    // first run must still be rendered, every time.
    SimulatorConfig config;
    config.camera_ip = net_.camera();
    config.host_ip = net_.host();
    for (int round = 0; round < 8; ++round) {
        // Declared first, so that the camera is stopped (ending a send that waits in vain)
        // before the future waits for the send.
        std::future<std::optional<sim::SentFrame>> sending;
        CameraSimulator camera(config);
        sending = std::async(std::launch::async, [&camera] {
            return camera.start() == 0 ? camera.send_frame() : std::nullopt;
        });
        ASSERT_EQ(sending.wait_for(20s), std::future_status::ready) << "round " << round;
        const auto sent = sending.get();
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->outcome, FrameOutcome::Complete);
        collect(host_, nullptr, 200ms);
    }
}

TEST_F(SimStream, FramesAreRenderedWithTheCamerasSettings) {
    start();
    // (4, 2): 250 ms, no delay, black level 1000, gain register 93 with the flag (10 dB),
    // normal mode.
    const std::vector<uint8_t> settings = {250, 0, 0, 0, 0, 0, 0xE8, 0x03, 93, 0, 1, 1};
    host_.send_request(net_.camera(), 1, 4, 2, settings);
    ASSERT_TRUE(host_.receive_command(2000ms).has_value());
    auto frame = std::make_unique<uint8_t[]>(kFrame);
    const auto [sent, arrivals] = frame_round(frame.get());
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(arrivals.size(), kCount);
    const auto stamp = sim::read_stamp(frame.get());
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->frame_number, sent->frame_number);
    EXPECT_EQ(stamp->sensor, (sim::SensorState{250, 1000, 93, 1, 2200}));
    EXPECT_EQ(stamp->scene, sim::normalized(camera_->config().sky));
    EXPECT_TRUE(sim::frame_matches(sent->frame_number, frame.get()));
}

struct StreamCase {
    const char* name;
    StreamFaults faults;
    // `camera` is the camera's pixel endpoint, address:port: whatever else sent is a stranger.
    std::function<void(const std::vector<Arrival>&, const std::string& camera)> check;
};

using lunvex::test::PrintTo;  // prints the case by its name

std::vector<uint32_t> camera_indices(const std::vector<Arrival>& arrivals,
                                     const std::string& camera) {
    std::vector<uint32_t> indices;
    for (const auto& a : arrivals) {
        if (a.sender == camera) indices.push_back(a.index);
    }
    return indices;
}

StreamFaults faults_with(std::function<void(StreamFaults&)> change) {
    StreamFaults faults;
    change(faults);
    return faults;
}

const StreamCase kStreamCases[] = {
    {"DropGivenIndices", faults_with([](auto& f) {
         f.drop = {5, 14915};
     }),
     [](const auto& a, const auto& s) {
         const auto indices = camera_indices(a, s);
         EXPECT_EQ(indices.size(), kCount - 2);
         EXPECT_EQ(std::count(indices.begin(), indices.end(), 5u), 0);
         EXPECT_EQ(indices[5], 6u);
         EXPECT_EQ(indices.back(), 14914u);
     }},
    {"DropARandomShare", faults_with([](auto& f) {
         f.drop_fraction = 0.01;
         f.seed = 3;
     }),
     [](const auto& a, const auto& s) {
         const auto n = camera_indices(a, s).size();
         EXPECT_GT(n, kCount * 97 / 100);
         EXPECT_LT(n, kCount - 20);
     }},
    {"Duplicate", faults_with([](auto& f) { f.duplicate = {7}; }),
     [](const auto& a, const auto& s) {
         const auto indices = camera_indices(a, s);
         ASSERT_EQ(indices.size(), kCount + 1);
         EXPECT_EQ(indices[7], 7u);
         EXPECT_EQ(indices[8], 7u);
         EXPECT_EQ(indices[9], 8u);
     }},
    {"SwapNeighbours", faults_with([](auto& f) { f.swap_with_next = {3}; }),
     [](const auto& a, const auto& s) {
         const auto indices = camera_indices(a, s);
         ASSERT_GT(indices.size(), 6u);
         EXPECT_EQ((std::vector<uint32_t>(indices.begin(), indices.begin() + 6)),
                   (std::vector<uint32_t>{0, 1, 2, 4, 3, 5}));
     }},
    {"Truncate", faults_with([](auto& f) {
         f.truncate = {{9, 100}};
     }),
     [](const auto& a, const auto&) {
         ASSERT_EQ(a.size(), kCount);
         EXPECT_EQ(a[9].size, 100u);
         EXPECT_EQ(a[10].size, 8208u);
     }},
    {"VanishMidFrame", faults_with([](auto& f) { f.vanish_at = 100; }),
     [](const auto& a, const auto&) {
         ASSERT_EQ(a.size(), 100u);
         EXPECT_EQ(a.back().index, 99u);
     }},
    {"PauseMidFrame", faults_with([](auto& f) {
         f.pause_before = 50;
         f.pause_ms = 400;
     }),
     [](const auto& a, const auto&) {
         ASSERT_EQ(a.size(), kCount);
         EXPECT_GE(a[50].at - a[49].at, 300ms);
     }},
    {"FromStranger", faults_with([](auto& f) { f.from_stranger = true; }),
     [](const auto& a, const auto& s) {
         ASSERT_EQ(a.size(), kCount);
         EXPECT_TRUE(
             std::none_of(a.begin(), a.end(), [&](const auto& x) { return x.sender == s; }));
     }},
    {"StrangerFlood", faults_with([](auto& f) { f.stranger_flood = true; }),
     [](const auto& a, const auto& s) {
         ASSERT_EQ(a.size(), 2 * kCount - 1);
         EXPECT_EQ(camera_indices(a, s).size(), kCount);
         // Each stranger datagram claims the index the host expects next.
         EXPECT_NE(a[1].sender, s);
         EXPECT_EQ(a[1].index, 1u);
         EXPECT_EQ(a[2].index, 1u);
         EXPECT_EQ(a[2].sender, s);
     }},
};

class SimStreamFaults : public SimStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(SimStreamFaults, HostSeesTheFault) {
    start();
    sim::FaultPlan plan;
    plan.stream = GetParam().faults;
    camera_->set_fault_plan(plan);
    const auto [sent, arrivals] = frame_round(nullptr, 800ms);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->outcome, FrameOutcome::Faulted);
    GetParam().check(arrivals, net_.camera() + ":" + std::to_string(protocol::kPixelCameraPort));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimStreamFaults, ::testing::ValuesIn(kStreamCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SimStream, StreamFaultsTakeTheFramesTheyName) {
    start();
    sim::FaultPlan plan;
    plan.stream.drop = {0};
    plan.stream.skip_frames = 1;
    plan.stream.frames = 1;
    camera_->set_fault_plan(plan);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera_->send_frame().has_value());
    const auto frames = camera_->sent_frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].outcome, FrameOutcome::Complete);
    EXPECT_EQ(frames[1].outcome, FrameOutcome::Faulted);
    EXPECT_EQ(frames[2].outcome, FrameOutcome::Complete);
    EXPECT_EQ(frames[1].frame_number, frames[0].frame_number + 1);
    EXPECT_LE(frames[0].timestamp, frames[1].timestamp);
}

// A pulled cable: while unplugged the camera's frames are exposed and numbered but nothing
// of them leaves; plugged in again, the next frame goes out whole.
TEST_F(SimStream, AnUnpluggedCameraSendsNothingAndCountsOn) {
    start();
    camera_->set_unplugged(true);
    const auto [lost, none] = frame_round();
    ASSERT_TRUE(lost.has_value());
    EXPECT_NE(lost->outcome, FrameOutcome::Complete);
    EXPECT_TRUE(none.empty()) << none.size() << " datagrams left an unplugged camera";
    camera_->set_unplugged(false);
    auto frame = std::make_unique<uint8_t[]>(kFrame);
    const auto [sent, arrivals] = frame_round(frame.get());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->outcome, FrameOutcome::Complete);
    EXPECT_EQ(arrivals.size(), kCount);
    EXPECT_EQ(sent->frame_number, lost->frame_number + 1);
    EXPECT_TRUE(sim::frame_matches(sent->frame_number, frame.get()));
}

TEST_F(SimStream, RawDatagramsGoOutByteForByte) {
    start();
    const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5};
    ASSERT_EQ(camera_->send_raw_pixel_datagram(bytes), 0);
    ASSERT_EQ(camera_->send_raw_pixel_datagram(bytes, true), 0);
    const auto first = host_.receive_pixel(1000ms);
    const auto second = host_.receive_pixel(1000ms);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bytes, bytes);
    EXPECT_EQ(first->from, net_.camera());
    EXPECT_EQ(second->bytes, bytes);
    EXPECT_EQ(second->from, net_.stranger());
}

// Drains the host's pixel socket on a thread of its own while frames are sent.
class Drain {
public:
    explicit Drain(SimHost& host)
        : thread_([this, &host] {
              while (!stop_) {
                  if (host.receive_pixel(100ms)) ++received_;
              }
          }) {}
    ~Drain() {
        stop_ = true;
        thread_.join();
    }
    size_t received() const { return received_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::thread thread_;
};

// Sends `frames` frames while the host drains them, prints the rate and returns it in Gbit/s
// on the wire: UDP payload and 66 bytes of headers, preamble and gap per datagram.
double measured_rate(CameraSimulator& camera, SimHost& host, int frames, const char* label) {
    size_t received = 0;
    double seconds = 0;
    {
        Drain drain(host);
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            if (!camera.send_frame()) return 0;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::this_thread::sleep_for(200ms);
        received = drain.received();
    }
    const double wire = (14915.0 * 8208 + 6112 + 14916.0 * 66) * frames * 8 / seconds / 1e9;
    const double pixels = double(kFrame) * 8 * frames / seconds / 1e9;
    std::printf(
        "[ rate     ] %s: %.3f Gbit/s on the wire, %.3f of pixel data, %zu of %zu "
        "datagrams received\n",
        label, wire, pixels, received, size_t{kCount} * static_cast<size_t>(frames));
    ::testing::Test::RecordProperty(std::string(label) + "_wire_gbps", std::to_string(wire));
    return wire;
}

// How fast the sender runs is measured by bench/stream_bench, beside its baselines; here a
// machine busy with other tests may send at any speed, but pacing never runs ahead.
TEST_F(SimStream, PacedSendingNeverRunsAheadOfTheLinkRate) {
    start(10.0);
    const double wire = measured_rate(*camera_, host_, 11, "paced at 10 Gbit/s");
    EXPECT_LT(wire, 10.5);
    EXPECT_GT(wire, 0.0);
}

TEST_F(SimStream, UnpacedSendingSendsEveryFrame) {
    start(0.0);
    EXPECT_GT(measured_rate(*camera_, host_, 5, "unpaced"), 0.0);
}

}  // namespace
}  // namespace lunvex::test
