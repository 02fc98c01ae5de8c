// The command transaction against a simulated camera: sequence numbers, the verdict on real
// reply datagrams, time-outs, late replies and strangers.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <vector>

#include "camera_fixture.hpp"
#include "connection/handle.hpp"
#include "protocol/command_frame.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A reply to `request` with the given length field and `total` bytes on the wire.
std::vector<uint8_t> crafted_reply(const protocol::ParsedRequest& request, uint16_t length,
                                   size_t total) {
    std::vector<uint8_t> bytes(total, 0x11);
    bytes[0] = 2;
    bytes[1] = static_cast<uint8_t>(length);
    bytes[2] = static_cast<uint8_t>(length >> 8);
    bytes[3] = request.sequence;
    bytes[4] = static_cast<uint8_t>(request.group);
    bytes[5] = static_cast<uint8_t>(request.group >> 8);
    bytes[6] = request.command;
    bytes[7] = 0;
    bytes[8] = 0;
    return bytes;
}

class CommandChannelTest : public SimulatedCameraTest {
protected:
    void SetUp() override {
        SimulatedCameraTest::SetUp();
        ASSERT_EQ(connect(), 0);
    }
    // A command of the camera's "exposure" group that only needs the transaction to succeed.
    int32_t stop_exposure() { return command(camera_.get(), commands::kStopExposure); }
    // The same request through the channel itself, which hands back any payload the reply has.
    int32_t stop_exposure(Reply& reply) { return channel_transact(nullptr, 0, &reply); }
    int32_t channel_transact(const uint8_t* payload, size_t length, Reply* reply) {
        return camera_->connection->command.transact(camera_->connected, 4, 1, payload, length,
                                                     true, reply);
    }

    // The first call's reply comes 5.6 s late, after its wait has ended; `second` is what the
    // camera does with the second call's own reply. Makes both calls: the first times out, the
    // second judges the late reply as its own and fails with -22.
    void late_reply_meets_the_next_call(sim::CommandRule second) {
        sim::FaultPlan plan;
        sim::CommandRule late;
        late.group = 4;
        late.command = 1;
        late.count = 1;
        late.fault = sim::CommandFault::LateReply;
        late.delay_ms = 5600;
        plan.commands.push_back(late);
        second.group = late.group;
        second.command = late.command;
        second.skip = 1;
        second.count = 1;
        plan.commands.push_back(second);
        sim_->set_fault_plan(plan);
        EXPECT_EQ(stop_exposure(), LUNVEX_ETIMEDOUT);
        // Wait for the late reply to land, then the next transaction judges it as its own.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(stop_exposure(), LUNVEX_EINVAL);
    }
};

TEST_F(CommandChannelTest, ReplyLengthsAsTheyArriveOnTheWire) {
    struct Case {
        uint16_t length;
        size_t total;
        int32_t status;
        size_t payload;
    };
    const Case cases[] = {{9, 9, 0, 0},
                          {9, 13, 0, 0},
                          {4092, 4096, 0, 4083},
                          {8, 13, LUNVEX_EBADMSG, 0},
                          {4093, 4096, LUNVEX_EBADMSG, 0},
                          {30, 20, LUNVEX_EBADMSG, 0}};
    for (const Case& c : cases) {
        sim_->set_reply_hook(
            [&](const protocol::ParsedRequest& request) -> std::optional<std::vector<uint8_t>> {
                if (request.group != 4) return std::nullopt;
                return crafted_reply(request, c.length, c.total);
            });
        Reply reply;
        EXPECT_EQ(stop_exposure(reply), c.status) << "L=" << c.length;
        if (c.status == 0) {
            EXPECT_EQ(reply.length, c.payload) << "L=" << c.length;
            EXPECT_EQ(reply.payload, reply.bytes.data() + 9);
        }
    }
}

TEST_F(CommandChannelTest, EchoAndStatusFailures) {
    struct Case {
        sim::CommandFault fault;
        int32_t status;
    };
    const Case cases[] = {{sim::CommandFault::WrongSequence, LUNVEX_EINVAL},
                          {sim::CommandFault::WrongCommand, LUNVEX_EBADMSG},
                          {sim::CommandFault::WrongGroup, LUNVEX_EBADMSG},
                          {sim::CommandFault::StatusBytes, LUNVEX_EIO}};
    for (const Case& c : cases) {
        sim::FaultPlan plan;
        sim::CommandRule rule;
        rule.group = 4;
        rule.command = 1;
        rule.fault = c.fault;
        rule.status1 = 0;
        rule.status2 = 1;
        plan.commands.push_back(rule);
        sim_->set_fault_plan(plan);
        EXPECT_EQ(stop_exposure(), c.status) << static_cast<int>(c.fault);
    }
    sim_->clear_fault_plan();
    EXPECT_EQ(stop_exposure(), 0);
}

TEST_F(CommandChannelTest, SequenceNumbersCountAcrossFailuresAndWrapAt256) {
    sim::FaultPlan plan;
    sim::CommandRule rule;
    rule.group = 4;
    rule.fault = sim::CommandFault::StatusBytes;
    rule.count = 0;
    plan.commands.push_back(rule);
    sim_->set_fault_plan(plan);
    sim_->clear_requests();
    for (int i = 0; i < 300; ++i) ASSERT_EQ(stop_exposure(), LUNVEX_EIO);
    const std::vector<sim::RecordedRequest> requests = sim_->requests();
    ASSERT_GE(requests.size(), 300u);
    for (size_t i = 1; i < requests.size(); ++i) {
        ASSERT_EQ(requests[i].sequence, static_cast<uint8_t>(requests[i - 1].sequence + 1))
            << "request " << i;
    }
}

TEST_F(CommandChannelTest, WithoutAwaitingTheSendReturnsAtOnce) {
    sim_->set_silent(true);
    const auto start = Clock::now();
    EXPECT_EQ(send_only(camera_.get(), commands::kReboot), 0);
    EXPECT_LT(Clock::now() - start, 1s);
    ASSERT_TRUE(sim_->wait_for_request(3, 4, 1, 2s));
}

TEST_F(CommandChannelTest, StrangersAndNonRepliesNeverEndTheWait) {
    sim::FaultPlan plan;
    sim::CommandRule stranger;
    stranger.group = 4;
    stranger.command = 1;
    stranger.fault = sim::CommandFault::FromStranger;
    plan.commands = {stranger};
    sim_->set_fault_plan(plan);
    auto start = Clock::now();
    EXPECT_EQ(stop_exposure(), LUNVEX_ETIMEDOUT);
    EXPECT_GE(Clock::now() - start, 4900ms);

    // Datagrams whose first byte is not 2, with the real reply suppressed by the hook.
    sim_->clear_fault_plan();
    sim_->set_reply_hook(
        [&](const protocol::ParsedRequest& request) -> std::optional<std::vector<uint8_t>> {
            std::vector<uint8_t> not_a_reply = crafted_reply(request, 9, 13);
            not_a_reply[0] = 0x55;
            sim_->send_command_datagram(not_a_reply);
            return std::vector<uint8_t>{};
        });
    start = Clock::now();
    EXPECT_EQ(stop_exposure(), LUNVEX_ETIMEDOUT);
    EXPECT_GE(Clock::now() - start, 4900ms);
}

TEST_F(CommandChannelTest, ALateReplyPoisonsTheNextTransactionOnly) {
    // The second call's own reply comes 300 ms late (within its wait), so that the late reply
    // is certainly the datagram it finds, however slow this machine is.
    sim::CommandRule slow;
    slow.fault = sim::CommandFault::LateReply;
    slow.delay_ms = 300;
    late_reply_meets_the_next_call(slow);
    // The reply to the call that took the late one arrives after that call ended; it must not
    // poison the next call in turn, however long the application waits before making it.
    for (const auto pause : {0ms, 200ms, 0ms, 200ms}) {
        std::this_thread::sleep_for(pause);
        EXPECT_EQ(stop_exposure(), 0) << "after a pause of " << pause.count() << " ms";
    }
}

// A call that a late reply failed may never see its own reply; then nothing is passed over,
// even when its sequence number comes round again 256 calls later.
TEST_F(CommandChannelTest, ALostReplyAfterALateOneHoldsBackNoLaterCall) {
    sim::CommandRule lost;
    lost.fault = sim::CommandFault::Silence;
    late_reply_meets_the_next_call(lost);
    int failures = 0;
    for (int k = 0; k < 300 && failures < 3; ++k) {
        const int32_t status = stop_exposure();
        if (status != 0) ++failures;
        EXPECT_EQ(status, 0) << "call " << k << " after the late reply";
    }
}

// A payload outside the table's size for its command, or beyond the room in a request, never
// leaves and uses no sequence number.
TEST_F(CommandChannelTest, PayloadsOfTheWrongSizeAreRefusedWithoutUsingASequenceNumber) {
    const std::vector<uint8_t> bytes(310, 0);
    const auto first = [&](size_t length) { return std::span(bytes.data(), length); };
    struct Case {
        const protocol::StatusCommand& entry;
        size_t length;
    };
    const Case cases[] = {{commands::kStopExposure, 4},        {commands::kTimedStart, 7},
                          {commands::kTimedStart, 9},          {commands::kSendFirmwareChunk, 2},
                          {commands::kSendFirmwareChunk, 303}, {commands::kStopExposure, 310}};
    const size_t recorded = sim_->requests().size();
    for (const Case& c : cases) {
        EXPECT_EQ(command(camera_.get(), c.entry, first(c.length)), LUNVEX_EINVAL)
            << "(" << c.entry.group << ", " << int{c.entry.command} << ") with " << c.length;
    }
    Reply reply;
    EXPECT_EQ(query(camera_.get(), commands::kReadAlarms, first(1), reply), LUNVEX_EINVAL);
    EXPECT_EQ(send_only(camera_.get(), commands::kReboot, first(1)), LUNVEX_EINVAL);
    EXPECT_EQ(channel_transact(bytes.data(), 310, nullptr), LUNVEX_EINVAL);
    EXPECT_EQ(channel_transact(nullptr, 4, nullptr), LUNVEX_EINVAL);

    ASSERT_EQ(stop_exposure(), 0);
    const std::vector<sim::RecordedRequest> requests = sim_->requests();
    ASSERT_EQ(requests.size(), recorded + 1) << "only the valid request was sent";
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().sequence,
              static_cast<uint8_t>(requests[requests.size() - 2].sequence + 1));
}

}  // namespace
}  // namespace lunvex::test
