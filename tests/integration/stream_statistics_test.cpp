// The stream statistics and slot states of the interface additions, through the shared
// library against the simulated camera: what a program copying frames out of the ring relies on.
#include <gtest/gtest.h>

#include <optional>

#include "LunvexClientExtensions.h"
#include "camera_fixture.hpp"

namespace lunvex::test {
namespace {

// The records are packed: a field is compared through a copy, as gtest binds references to what it
// compares and a reference to a packed field may be misaligned.
template <typename T>
T copy_of(T value) {
    return value;
}

class StreamStatisticsTest : public SimulatedCameraTest {
protected:
    lunvex_stream_statistics statistics() {
        lunvex_stream_statistics out{};
        EXPECT_EQ(lunvex_camera_get_stream_statistics(camera_.get(), &out), 0);
        return out;
    }
    lunvex_slot_state slot(int32_t index) {
        lunvex_slot_state out{};
        EXPECT_EQ(lunvex_camera_get_slot_state(camera_.get(), index, &out), 0);
        return out;
    }
};

TEST_F(StreamStatisticsTest, RefusedWithoutAConnectionOrAPlaceToWriteOrAValidSlot) {
    lunvex_stream_statistics out{};
    lunvex_slot_state state{};
    EXPECT_EQ(lunvex_camera_get_stream_statistics(nullptr, &out), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_stream_statistics(camera_.get(), &out), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_slot_state(camera_.get(), 0, &state), LUNVEX_EINVAL);
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(lunvex_camera_get_stream_statistics(camera_.get(), nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(lunvex_camera_get_slot_state(camera_.get(), 0, nullptr), LUNVEX_EINVAL);
    for (const int32_t bad : {-1, 16, 1000}) {
        EXPECT_EQ(lunvex_camera_get_slot_state(camera_.get(), bad, &state), LUNVEX_EINVAL) << bad;
    }
    ASSERT_EQ(lunvex_camera_disconnect(camera_.get()), 0);
    EXPECT_EQ(lunvex_camera_get_stream_statistics(camera_.get(), &out), LUNVEX_EINVAL);
}

TEST_F(StreamStatisticsTest, CountsCompleteAndBrokenFramesAndTellsWhatEachSlotHolds) {
    ASSERT_EQ(connect(), 0);
    const lunvex_stream_statistics fresh = statistics();
    EXPECT_EQ(copy_of(fresh.frames_completed), 0u);
    EXPECT_GT(copy_of(fresh.receive_buffer_bytes), 0u);

    const std::optional<sim::SentFrame> first = sim_->send_frame();
    ASSERT_TRUE(first.has_value());
    lunvex_frame_info info{};
    ASSERT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), 0);
    lunvex_stream_statistics now = statistics();
    EXPECT_EQ(copy_of(now.frames_completed), 1u);
    EXPECT_EQ(copy_of(now.datagrams_received), 14916u);
    EXPECT_EQ(copy_of(now.last_frame_timestamp), copy_of(info.timestamp));
    const lunvex_slot_state held = slot(info.slot);
    EXPECT_EQ(copy_of(held.complete), 1);
    EXPECT_EQ(copy_of(held.timestamp), copy_of(info.timestamp));
    EXPECT_EQ(copy_of(held.sequence) % 2, 0u);

    // A frame that loses datagram 100 is broken with the rest of its datagrams missing.
    sim::FaultPlan plan;
    plan.stream.drop = {100};
    sim_->set_fault_plan(plan);
    ASSERT_TRUE(sim_->send_frame().has_value());
    EXPECT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), LUNVEX_ECANCELED);
    sim_->set_fault_plan(sim::FaultPlan{});
    ASSERT_TRUE(sim_->send_frame().has_value());
    ASSERT_EQ(lunvex_camera_read_frame_ready_event(camera_.get(), &info), 0);
    now = statistics();
    EXPECT_EQ(copy_of(now.frames_completed), 2u);
    EXPECT_EQ(copy_of(now.frames_broken), 1u);
    EXPECT_EQ(copy_of(now.datagrams_missing), 14916u - 100u);
    EXPECT_EQ(copy_of(slot(1).complete), 0) << "the broken frame's slot holds no frame";
    EXPECT_EQ(copy_of(info.slot), 2);
    EXPECT_EQ(copy_of(slot(0).timestamp), copy_of(first->timestamp))
        << "the first slot still holds its frame";
}

}  // namespace
}  // namespace lunvex::test
