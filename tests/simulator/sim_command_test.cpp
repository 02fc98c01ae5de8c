// The simulator's command port as a host sees it: the replies' layouts, the recording, the
// reply hook, the command faults and the state kept between commands.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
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
using sim::CommandFault;
using sim::CommandRule;
using sim::SimulatorConfig;
using Bytes = std::vector<uint8_t>;

// Runs the simulated camera's command port end to end and judges it from the host's side. A test
// sends a request by group and command, waits a bounded time, and compares the reply's bytes, or
// its absence, with the expected layout. It then often looks into the simulator itself, at its
// recorded requests or stored property image, to see whether the command was also carried out.
// Faults and hooks are installed before the request they affect. Multi-byte values travel
// little-endian, so expected bytes are written lowest first.
Bytes slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + static_cast<long>(offset),
                 bytes.begin() + static_cast<long>(offset + length));
}

// Assembles the word from its lowest byte up, so the result does not depend on the host's byte
// order: 00 00 B0 41 gives 0x41B00000, which is 22.0. Nothing checks the range, so the caller must
// know that four bytes exist at the offset.
float float_at(const Bytes& bytes, size_t offset) {
    uint32_t raw = 0;
    for (size_t i = 0; i < 4; ++i) raw |= uint32_t{bytes[offset + i]} << (8 * i);
    return std::bit_cast<float>(raw);
}

class SimCommands : public SimFixture {};

TEST_F(SimCommands, RepliesEchoTheRequestAndCarryTheLayouts) {
    const auto reply = ask(0, 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->sequence, 0);
    EXPECT_EQ(reply->group, 0);
    EXPECT_EQ(reply->command, 0);
    EXPECT_EQ(reply->from, net_.camera());
    // Three bytes, eight characters and four zeros make the 15 bytes that later tests expect of an
    // undisturbed reply.
    EXPECT_EQ(reply->payload, (Bytes{3, 2, 1, 'L', 'V', 'X', '-', 'F', 'P', 'G', 'A', 0, 0, 0, 0}));
    EXPECT_EQ(ok(0, 1).size(), 15u);

    const Bytes image = ok(8, 1);
    // Must stop the test on failure, because the slices below reach up to byte 49 without a bounds
    // check.
    ASSERT_EQ(image.size(), 87u);
    const auto camera = octets_of(net_.camera());
    const auto host = octets_of(net_.host());
    // Stored addresses: first octet in the most significant byte, little-endian.
    EXPECT_EQ(slice(image, 10, 4), (Bytes{camera[3], camera[2], camera[1], camera[0]}));
    EXPECT_EQ(slice(image, 14, 4), (Bytes{host[3], host[2], host[1], host[0]}));
    // Ports 2137, 2138, 2140, 2139.
    EXPECT_EQ(slice(image, 18, 8), (Bytes{0x59, 0x08, 0x5A, 0x08, 0x5C, 0x08, 0x5B, 0x08}));
    // Serial number 610042 = 0x94EFA.
    EXPECT_EQ(slice(image, 41, 8), (Bytes{0xFA, 0x4E, 0x09, 0, 0, 0, 0, 0}));

    // Reads back 13 bytes: exposure in four, then delay, black level and gain in two each, and one
    // each for flag, mode and state.
    const Bytes exposure = ok(4, 3);
    // 100 ms, no delay, black level 0, gain 0, flag 0, normal mode, idle.
    EXPECT_EQ(exposure, (Bytes{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(SimCommands, SettingsAndStoredAddressesPersistBetweenCommands) {
    // In the same field order: 0x03E8 = 1000 ms, delay 10, black level 5, gain 0x5D = 93, flag 1,
    // mode 2.
    const Bytes config = {0xE8, 0x03, 0, 0, 10, 0, 5, 0, 0x5D, 0, 1, 2};
    EXPECT_EQ(ok(4, 2, config), Bytes{});
    Bytes expected = config;
    // The reading ends with a state byte that the 12-byte setting does not have; 0 means idle.
    expected.push_back(0);
    EXPECT_EQ(ok(4, 3), expected);
    // Eleven bytes is one short of a full configuration, which tests the length limit at its edge.
    const auto short_request = ask(4, 2, Bytes(11, 0));
    ASSERT_TRUE(short_request.has_value());
    EXPECT_NE(short_request->status1, 0) << "a short configuration is refused";

    ok(2, 0, {10, 0, 0, 2});
    ok(2, 1, {10, 0, 0, 3});
    const Bytes image = ok(8, 1);
    EXPECT_EQ(slice(image, 10, 8), (Bytes{2, 0, 0, 10, 3, 0, 0, 10}));
    EXPECT_EQ(camera_->camera_ip(), net_.camera()) << "addresses apply from the next start";

    camera_->set_alarms(0x801);
    EXPECT_EQ(ok(7, 0), (Bytes{0x01, 0x08, 0, 0}));

    ok(9, 0, {0x00, 0x10, 0xA5, 0xD4, 0xE8, 0, 0, 0});  // 10^12 us
    // The camera's clock runs on from the value just set, so the check allows up to five seconds
    // to pass rather than asking for equality.
    const uint64_t now = camera_->camera_time_us();
    EXPECT_GE(now, 1'000'000'000'000u);
    EXPECT_LT(now, 1'000'005'000'000u);
}

TEST_F(SimCommands, EepromWriteReplacesTheStoredImage) {
    // The request is 91 bytes: a head word of 4, 83 bytes of properties and a tail word of 4. The
    // image is 87 because it has no tail. The fill gives every byte a different value, so a copy
    // shifted by even one place would show.
    Bytes request(91);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 3 + 1);
    EXPECT_EQ(ok(8, 0, request), Bytes{});
    const Bytes image = ok(8, 1);
    ASSERT_EQ(image.size(), 87u);
    EXPECT_EQ(slice(image, 0, 4), (Bytes{0, 0, 0, 0})) << "the head word is not a property";
    EXPECT_EQ(slice(image, 4, 83), slice(request, 4, 83));
    const auto short_request = ask(8, 0, Bytes(90, 0));
    ASSERT_TRUE(short_request.has_value());
    EXPECT_NE(short_request->status1, 0);
}

TEST(SimEeprom, GuardWordsAreCheckedWhenConfigured) {
    NetBlock net;
    SimHost host(net.host());
    SimulatorConfig config;
    config.camera_ip = net.camera();
    config.host_ip = net.host();
    // With guards configured, a write must carry these words at its two ends or it is refused.
    // They are part of the configuration given to the constructor, so this test builds its own
    // simulator.
    config.eeprom_leading_guard = 0x11223344;
    config.eeprom_trailing_guard = 0x55667788;
    CameraSimulator camera(config);
    ASSERT_EQ(camera.start(), 0);
    Bytes request(91, 0xAB);
    const auto refused = host.transact(net.camera(), 0, 8, 0, request);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->status1, 0);
    // Byte 20 lies inside the property area, so it shows whether the refused write touched the
    // image.
    EXPECT_NE(camera.properties_image()[20], 0xAB);
    // The guards go in lowest byte first, 0x11223344 as 44 33 22 11; the second fills bytes 87 to
    // 90, the end of the request.
    std::memcpy(&request[0], "\x44\x33\x22\x11", 4);
    std::memcpy(&request[87], "\x88\x77\x66\x55", 4);
    const auto taken = host.transact(net.camera(), 1, 8, 0, request);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->status1, 0);
    EXPECT_EQ(camera.properties_image()[20], 0xAB);
}

TEST_F(SimCommands, EveryRequestIsRecorded) {
    const Bytes payload = {0xFB, 0xFF, 0x03, 0x00};
    const auto request = protocol::build_request(7, 6, 1, payload.data(), 4);
    host_.send_bytes(net_.camera(), request.data(), request.size());
    // Takes the reply off the socket; left there, it would be mistaken for an answer to the broken
    // request below.
    ASSERT_TRUE(host_.receive_command(2000ms).has_value());
    ASSERT_TRUE(camera_->wait_for_request(6, 1, 1, 1000ms));
    auto recorded = camera_->requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].raw, Bytes(request.begin(), request.end()));
    EXPECT_TRUE(recorded[0].well_formed);
    EXPECT_TRUE(recorded[0].crc_ok);
    EXPECT_EQ(recorded[0].sequence, 7);
    EXPECT_EQ(recorded[0].group, 6);
    EXPECT_EQ(recorded[0].command, 1);
    EXPECT_EQ(recorded[0].payload, payload);
    EXPECT_EQ(recorded[0].sender_ip, net_.host());
    EXPECT_EQ(recorded[0].sender_port, 2139);

    // A wrong check value is recorded, and a camera does not answer it.
    auto broken = protocol::build_request(8, 0, 0, nullptr, 0);
    broken[7] ^= 0xFF;
    host_.send_bytes(net_.camera(), broken.data(), broken.size());
    EXPECT_FALSE(host_.receive_command(300ms).has_value());
    // The count includes requests whose check value is wrong, so the broken one is found although
    // it got no reply.
    ASSERT_TRUE(camera_->wait_for_request(0, 0, 1, 1000ms));
    EXPECT_FALSE(camera_->requests().back().crc_ok);

    // Only one (6, 1) request was sent, so waiting for a second has to run out.
    EXPECT_FALSE(camera_->wait_for_request(6, 1, 2, 50ms));
    camera_->clear_requests();
    EXPECT_TRUE(camera_->requests().empty());
    EXPECT_EQ(camera_->request_count(6, 1), 0u);
}

TEST_F(SimCommands, ReplyHookReplacesSilencesOrPassesReplies) {
    const Bytes custom = {2, 9, 0, 42, 0, 0, 0, 0, 0};
    // The hook's result has three meanings: bytes are sent exactly as given, an empty vector sends
    // nothing and leaves the command undone, and nullopt lets the simulator answer as usual.
    camera_->set_reply_hook(
        [&](const protocol::ParsedRequest& request) -> std::optional<std::vector<uint8_t>> {
            if (request.group == 0 && request.command == 0) return custom;
            if (request.group == 2) return Bytes{};  // silence, and the address is not stored
            return std::nullopt;
        });
    host_.send_request(net_.camera(), 1, 0, 0);
    const auto replaced = host_.receive_command(2000ms);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->bytes, custom);
    EXPECT_FALSE(ask(2, 0, {10, 0, 0, 9}, 300ms).has_value());
    // Byte 10 is the last octet of the stored camera address; it would be 9 had the silenced
    // request been carried out.
    EXPECT_EQ(camera_->properties_image()[10], octets_of(net_.camera())[3]);
    EXPECT_EQ(ok(0, 1).size(), 15u);

    camera_->set_reply_hook({});
    EXPECT_EQ(ok(0, 0).size(), 15u);
    camera_->set_silent(true);
    EXPECT_FALSE(ask(0, 0, {}, 300ms).has_value());
    // The third (0, 0) request is the silent one: the first met the hook and the second came after
    // its removal.
    EXPECT_TRUE(camera_->wait_for_request(0, 0, 3, 1000ms)) << "silent, yet recording";
}

struct FaultCase {
    const char* name;
    CommandRule rule;
};

using lunvex::test::PrintTo;  // prints the case by its name

// Fills in the parameters of several faults at once, so one rule shape serves all cases. The
// values differ from a normal reply's: status2 is 7 instead of 0, and the payload is 14 bytes
// instead of 15. A parameter that leaked into another fault's reply would therefore fail the test.
CommandRule rule_of(CommandFault fault) {
    CommandRule rule;
    rule.group = 0;
    rule.command = 0;
    rule.fault = fault;
    rule.status1 = 0;
    rule.status2 = 7;
    rule.payload_length = 14;
    rule.extra_count = 2;
    return rule;
}

class SimCommandFaults : public SimCommands, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimCommandFaults, HostSeesTheFault) {
    const CommandRule rule = GetParam().rule;
    sim::FaultPlan plan;
    plan.commands = {rule};
    camera_->set_fault_plan(plan);
    host_.send_request(net_.camera(), 40, 0, 0);
    // Silence can only be shown by waiting the whole time out, so it gets a short one; a reply
    // that is due gets a generous limit.
    const auto first = host_.receive_command(rule.fault == CommandFault::Silence ? 300ms : 2000ms);
    if (rule.fault == CommandFault::Silence) {
        EXPECT_FALSE(first.has_value());
        return;
    }
    ASSERT_TRUE(first.has_value());
    // The two extra datagrams arrive before the real reply, each starting with 0x55, so the host
    // has to read past them to find sequence 40.
    if (rule.fault == CommandFault::ExtraDatagrams) {
        EXPECT_EQ(first->bytes[0], 0x55);
        EXPECT_EQ(host_.receive_command(1000ms)->bytes[0], 0x55);
        const auto reply = host_.receive_command(1000ms);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(parse_sim_reply(*reply)->sequence, 40);
        return;
    }
    const auto reply = parse_sim_reply(*first);
    ASSERT_TRUE(reply.has_value());
    // A wrong field is one more than the true one: 41 for 40 here, and 1 for 0 in the group and
    // command.
    EXPECT_EQ(reply->sequence, rule.fault == CommandFault::WrongSequence ? 41 : 40);
    EXPECT_EQ(reply->group, rule.fault == CommandFault::WrongGroup ? 1 : 0);
    EXPECT_EQ(reply->command, rule.fault == CommandFault::WrongCommand ? 1 : 0);
    EXPECT_EQ(reply->status2, rule.fault == CommandFault::StatusBytes ? 7 : 0);
    EXPECT_EQ(reply->payload.size(), rule.fault == CommandFault::ShortPayload ? 14u : 15u);
    EXPECT_EQ(reply->from,
              rule.fault == CommandFault::FromStranger ? net_.stranger() : net_.camera());
    // Only (0, 0) was named: other commands are answered as usual.
    EXPECT_EQ(ok(0, 1).size(), 15u);
}

const FaultCase kFaultCases[] = {
    {"Silence", rule_of(CommandFault::Silence)},
    {"WrongSequence", rule_of(CommandFault::WrongSequence)},
    {"WrongGroup", rule_of(CommandFault::WrongGroup)},
    {"WrongCommand", rule_of(CommandFault::WrongCommand)},
    {"StatusBytes", rule_of(CommandFault::StatusBytes)},
    {"ShortPayload", rule_of(CommandFault::ShortPayload)},
    {"FromStranger", rule_of(CommandFault::FromStranger)},
    {"ExtraDatagrams", rule_of(CommandFault::ExtraDatagrams)},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SimCommandFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SimCommands, LateReplyComesLaterWhileTheCameraServesOn) {
    CommandRule rule = rule_of(CommandFault::LateReply);
    rule.delay_ms = 400;
    sim::FaultPlan plan;
    plan.commands = {rule};
    camera_->set_fault_plan(plan);
    const auto asked = std::chrono::steady_clock::now();
    host_.send_request(net_.camera(), 50, 0, 0);
    // Asked while the first reply is still held back, which shows that the delay does not block
    // the command port.
    const auto other = ask(0, 1);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->command, 1) << "answered before the late reply";
    const auto late = host_.receive_command(2000ms);
    ASSERT_TRUE(late.has_value());
    // Allows 20 ms less than the 400 ms delay, as slack for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 380ms);
    EXPECT_EQ(parse_sim_reply(*late)->sequence, 50);
}

TEST_F(SimCommands, RulesCountTheirRequestsAndMayLeaveThemUndone) {
    sim::FaultPlan plan;
    CommandRule second_only = rule_of(CommandFault::Silence);
    // Skip 1 and count 1 let the first matching request through, silence the second and leave the
    // third alone.
    second_only.skip = 1;
    second_only.count = 1;
    CommandRule refuse_address;
    refuse_address.group = 2;
    refuse_address.fault = CommandFault::StatusBytes;
    // The host gets an error status and the address is not stored; without this the rule would
    // alter only the reply.
    refuse_address.apply = false;
    plan.commands = {second_only, refuse_address};
    camera_->set_fault_plan(plan);
    EXPECT_TRUE(ask(0, 0).has_value());
    EXPECT_FALSE(ask(0, 0, {}, 300ms).has_value());
    EXPECT_TRUE(ask(0, 0).has_value());
    const auto refused = ask(2, 0, {10, 0, 0, 9});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status1, 1);
    EXPECT_EQ(camera_->properties_image()[10], octets_of(net_.camera())[3]) << "not carried out";
    camera_->clear_fault_plan();
    EXPECT_EQ(ask(2, 0, {10, 0, 0, 9})->status1, 0);
    EXPECT_EQ(camera_->properties_image()[10], 9);
}

class SimCooling : public SimFixture {
protected:
    // A constructor runs before gtest calls SetUp, so the values are in place by then. At 40
    // degrees per second, the 27 degrees from 22 to -5 take about 0.7 s.
    SimCooling() {
        config_.ambient_celsius = 22.0;
        config_.cooling_rate_c_per_s = 40.0;  // fast, so that the test is short
    }
    // Waits, bounded, until the reading satisfies `done`.
    Bytes reading_until(const std::function<bool(float, float)>& done) {
        Bytes payload;
        // A hundred tries 20 ms apart give at least 2 s before giving up.
        for (int i = 0; i < 100; ++i) {
            payload = ok(6, 0);
            // The size is tested first because float_at would read past a short payload.
            if (payload.size() >= 8 && done(float_at(payload, 0), float_at(payload, 4))) break;
            std::this_thread::sleep_for(20ms);
        }
        // Returns the last reading even if the condition never held, so callers check the values
        // again.
        return payload;
    }
};

TEST_F(SimCooling, TemperatureFollowsTheCoolerAndAmbient) {
    Bytes payload = ok(6, 0);
    ASSERT_EQ(payload.size(), 8u);
    EXPECT_FLOAT_EQ(float_at(payload, 0), 22.0f);
    EXPECT_FLOAT_EQ(float_at(payload, 4), 0.0f);

    // The target is a signed 16-bit number: FB FF is 0xFFFB, or -5.
    ok(6, 1, {0xFB, 0xFF, 0x03, 0x00});  // -5 degrees, option 3
    payload = reading_until([](float t, float) { return t < 10.0f; });
    EXPECT_LT(float_at(payload, 0), 10.0f);
    EXPECT_GT(float_at(payload, 4), 70.0f) << "pulling down takes most of the cooler";
    payload = reading_until([](float t, float) { return t <= -5.0f; });
    // Exact equality holds because the temperature stops at the target instead of overshooting it.
    EXPECT_FLOAT_EQ(float_at(payload, 0), -5.0f);
    EXPECT_GT(float_at(payload, 4), 0.0f);
    EXPECT_LT(float_at(payload, 4), 100.0f);
    EXPECT_EQ(camera_->properties_image()[73], 1) << "cooling switch-ons are counted";

    // Switches the cooler off: its power reads 0 and the sensor warms towards ambient.
    ok(6, 2, {0x03, 0x00});
    payload = reading_until([](float t, float) { return t > 0.0f; });
    EXPECT_GT(float_at(payload, 0), 0.0f);
    EXPECT_FLOAT_EQ(float_at(payload, 4), 0.0f);
    // Raising ambient above the starting 22 shows that the sensor follows the present value and
    // stops exactly there.
    camera_->set_ambient(30.0);
    payload = reading_until([](float t, float) { return t >= 30.0f; });
    EXPECT_FLOAT_EQ(float_at(payload, 0), 30.0f);
}

}  // namespace
}  // namespace lunvex::test
