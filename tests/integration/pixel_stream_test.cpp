// Frames from the simulated camera through the public interface: reassembly into the ring, the
// two announcements, the frame wait's time-out and the frame data export.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "camera_fixture.hpp"
#include "lunvex_sim/sky_pattern.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PixelStreamTest : public SimulatedCameraTest {
protected:
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(connect(), 0);
    }

    int32_t wait_frame(lunvex_frame_info& info) {
        return lunvex_camera_read_frame_ready_event(camera_.get(), &info);
    }

    sim::SentFrame send() {
        const std::optional<sim::SentFrame> sent = sim_->send_frame();
        EXPECT_TRUE(sent.has_value());
        return sent.value_or(sim::SentFrame{});
    }

    const uint8_t* frame_bytes(int32_t slot) {
        const lunvex_frame_info info{slot, 0};
        uint16_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size), 0);
        return reinterpret_cast<const uint8_t*>(data);
    }

    // The wait reports `sent` in `slot`, and the slot holds exactly its pixels.
    void expect_received(const sim::SentFrame& sent, int32_t slot) {
        lunvex_frame_info info{-7, 0};
        ASSERT_EQ(wait_frame(info), 0) << "frame " << sent.frame_number;
        EXPECT_EQ(int32_t{info.slot}, slot);
        EXPECT_EQ(uint64_t{info.timestamp}, sent.timestamp);
        const std::optional<size_t> wrong =
            sim::first_mismatch(sent.frame_number, frame_bytes(slot));
        EXPECT_FALSE(wrong.has_value())
            << "frame " << sent.frame_number << " differs at byte " << wrong.value_or(0);
    }

    void fault_next_frame(const sim::StreamFaults& faults) {
        sim::FaultPlan plan;
        plan.stream = faults;
        sim_->set_fault_plan(plan);
    }
};

TEST_F(PixelStreamTest, CompleteFrameLandsInSlotZeroAndEverySlotCanBeAskedFor) {
    const sim::SentFrame sent = send();
    EXPECT_EQ(sent.outcome, sim::FrameOutcome::Complete);
    expect_received(sent, 0);

    uint16_t* data = nullptr;
    size_t size = 0;
    for (const int32_t slot : {16, -1, 1000}) {
        const lunvex_frame_info info{slot, 0};
        EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size), LUNVEX_EINVAL);
    }
    EXPECT_EQ(data, nullptr);
    // A slot that has never held a frame is a buffer like any other.
    const lunvex_frame_info third{3, 0};
    ASSERT_EQ(lunvex_camera_get_frame_data(camera_.get(), &third, &data, &size), 0);
    EXPECT_EQ(size, 61094880u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(data) - frame_bytes(0), 3 * 122189760L);
    EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), &third, nullptr, &size), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), &third, &data, nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_frame_data(camera_.get(), nullptr, &data, &size), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), nullptr), LUNVEX_EINVAL);
}

TEST_F(PixelStreamTest, HundredFramesAtTheFullLinkRateArriveWithoutLossFromTheFirstOn) {
    ASSERT_GT(sim_->config().link_gbps, 9.9);
    const auto start = Clock::now();
    for (int32_t k = 0; k < 100; ++k) {
        const sim::SentFrame sent = send();
        lunvex_frame_info info{-7, 0};
        ASSERT_EQ(wait_frame(info), 0) << "frame " << k;
        ASSERT_EQ(int32_t{info.slot}, k % 16) << "frame " << k;
        ASSERT_EQ(uint64_t{info.timestamp}, sent.timestamp) << "frame " << k;
        // The ring's first round (every slot fresh) and the 17th frame, back in slot 0, in
        // full; the stamp of the rest.
        if (k <= 16 || k == 99) {
            ASSERT_TRUE(sim::frame_matches(sent.frame_number, frame_bytes(info.slot))) << k;
        } else {
            ASSERT_EQ(sim::stamped_frame_number(frame_bytes(info.slot)), sent.frame_number);
        }
    }
    lunvex_frame_info info{};
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), LUNVEX_ETIMEDOUT);
    RecordProperty("seconds_for_100_frames",
                   std::to_string(std::chrono::duration<double>(Clock::now() - start).count()));
}

TEST_F(PixelStreamTest, DroppedMiddleDatagramCancelsOneFrameAndTheNextTakesTheNextSlot) {
    sim::StreamFaults faults;
    faults.drop = {7000};
    fault_next_frame(faults);
    EXPECT_EQ(send().outcome, sim::FrameOutcome::Faulted);
    lunvex_frame_info info{-7, 0};
    EXPECT_EQ(wait_frame(info), LUNVEX_ECANCELED);
    EXPECT_EQ(int32_t{info.slot}, -7);
    expect_received(send(), 1);
}

TEST_F(PixelStreamTest, LostFrameEndCostsThatFrameOnly) {
    sim::StreamFaults faults;
    faults.vanish_at = 9000;  // the rest of the frame, its last datagram included, is lost
    fault_next_frame(faults);
    send();
    const sim::SentFrame second = send();
    // The loss shows when the next frame begins, which then arrives whole. Depending on how far
    // the receiver got when the first wait begins, the cancel or the frame comes first.
    lunvex_frame_info info{-7, 0};
    const int32_t first_wait = wait_frame(info);
    const int32_t second_wait = wait_frame(info);
    EXPECT_EQ(first_wait + second_wait, LUNVEX_ECANCELED);
    EXPECT_TRUE(first_wait == 0 || second_wait == 0);
    EXPECT_EQ(int32_t{info.slot}, 1);
    EXPECT_EQ(uint64_t{info.timestamp}, second.timestamp);
    EXPECT_TRUE(sim::frame_matches(second.frame_number, frame_bytes(1)));
    expect_received(send(), 2);
}

TEST_F(PixelStreamTest, RepeatedLastDatagramCompletesTheFrameThenCancels) {
    sim::StreamFaults faults;
    faults.duplicate = {14915};
    fault_next_frame(faults);
    expect_received(send(), 0);
    lunvex_frame_info info{};
    EXPECT_EQ(wait_frame(info), LUNVEX_ECANCELED);
}

TEST_F(PixelStreamTest, ForeignSenderChangesNothing) {
    sim::StreamFaults faults;
    faults.from_stranger = true;
    fault_next_frame(faults);
    send();
    // A stranger's last datagram must not signal a broken frame either.
    std::vector<uint8_t> last(6112, 0);
    last[4] = 0x43;
    last[5] = 0x3A;
    ASSERT_EQ(sim_->send_raw_pixel_datagram(last, true), 0);

    faults = {};
    faults.stranger_flood = true;  // every expected next datagram also comes from a stranger
    fault_next_frame(faults);
    expect_received(send(), 0);  // the stranger's frame took no slot
    lunvex_frame_info info{};
    EXPECT_EQ(wait_frame(info), LUNVEX_ETIMEDOUT);
}

TEST_F(PixelStreamTest, PauseInTheMiddleOfAFrameDoesNotBreakIt) {
    sim::StreamFaults faults;
    faults.pause_before = 7000;
    faults.pause_ms = 3000;  // six receive time-outs
    fault_next_frame(faults);
    const auto start = Clock::now();
    const sim::SentFrame sent = send();
    ASSERT_GE(Clock::now() - start, 3000ms);
    expect_received(sent, 0);
}

TEST_F(PixelStreamTest, WaitWithoutFrameEndsAfterExposurePlusThreeSeconds) {
    // The camera's stored configuration, cached by connect: 100 ms exposure, no delay.
    const auto config = sim_->exposure_config();
    ASSERT_EQ(config[0] | config[1] << 8 | config[2] << 16, 100);
    ASSERT_EQ(config[4] | config[5] << 8, 0);
    lunvex_frame_info info{-7, 0};
    const auto start = Clock::now();
    EXPECT_EQ(wait_frame(info), LUNVEX_ETIMEDOUT);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 3100ms);
    EXPECT_LT(waited, 4500ms);
    EXPECT_EQ(int32_t{info.slot}, -7);
}

TEST(PixelStreamExports, HandleThatIsNotConnectedIsRefusedAtOnce) {
    Handle camera = make_handle();
    lunvex_frame_info info{3, 0};
    uint16_t* data = nullptr;
    size_t size = 0;
    const auto start = Clock::now();
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera.get(), &info), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(nullptr, &info), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_frame_data(camera.get(), &info, &data, &size), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_frame_data(nullptr, &info, &data, &size), LUNVEX_EINVAL);
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace lunvex::test
