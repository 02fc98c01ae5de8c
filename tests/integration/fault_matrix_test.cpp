// The camera misbehaving in every way the simulator can: datagrams lost (one, or at a rate),
// repeated, reordered, cut short, sent by strangers or not at all, replies late, mismatched or
// missing, the camera gone mid-frame and mid-transaction. Each stream fault runs twice: once
// into a stream assembler on a plain socket, whose every decision is checked against a shadow
// ring, and once through the library; both must tell the same story of frames and errors,
// every frame shown must hold its own pixels, every call returns within its bound, and the
// next good frame or call succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_fixture.hpp"
#include "case_names.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using protocol::StreamAction;

int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int32_t read_temperature(lunvex_camera* camera) {
    lunvex_temp_power reading{};
    return lunvex_camera_get_temp_power(camera, &reading);
}

// What an application sees of the stream: "R" for a frame shown, "E" for a broken one.
using Story = std::vector<std::string>;

std::string told(const Story& story) {
    std::string text;
    for (const auto& event : story) text += event + " ";
    return text;
}

// ------------------------------------------------------------------------------------------
// The assembler on a plain socket, with a shadow ring that checks where every payload goes.

class AssemblerWitness {
public:
    AssemblerWitness() : frame_(protocol::kFrameBytes) {}

    // Takes one datagram as received: its first bytes, true length and sender.
    void take(const uint8_t* bytes, size_t length, bool from_camera) {
        const protocol::StreamDatagram datagram = protocol::read_stream_datagram(
            from_camera, bytes, std::min(length, protocol::kMaxDatagram), length);
        const protocol::StreamDecision decision = assembler_.step(datagram);
        if (decision.signal_error) story_.push_back("E");
        switch (decision.action) {
            case StreamAction::Ignore:
                return;
            case StreamAction::Discard:
                if (current_ >= 0) ++broken_;
                current_ = -1;
                return;
            case StreamAction::Start:
                if (current_ >= 0) ++broken_;
                ++begun_;
                current_ = decision.slot;
                published_[static_cast<size_t>(current_)] = false;
                break;
            case StreamAction::Place:
            case StreamAction::Complete:
                break;
        }
        // Only the slot the last first datagram took, never a published one, is written.
        if (decision.slot != current_ || current_ < 0 ||
            published_[static_cast<size_t>(current_)]) {
            problems_.push_back("write into slot " + std::to_string(decision.slot));
            return;
        }
        if (decision.offset + decision.payload_size > protocol::kFrameBytes ||
            decision.payload_from + decision.payload_size > length) {
            problems_.push_back("write outside the slot or the datagram");
            return;
        }
        std::memcpy(frame_.data() + decision.offset, bytes + decision.payload_from,
                    decision.payload_size);
        if (decision.action == StreamAction::Complete) publish();
    }

    void expect_accounting() const {
        EXPECT_TRUE(problems_.empty()) << problems_.front();
        EXPECT_EQ(begun_, published_count_ + broken_ + (current_ >= 0 ? 1 : 0));
    }
    const Story& story() const { return story_; }

private:
    // A published frame is whole: every byte is the camera's frame of that number.
    void publish() {
        const auto number = sim::stamped_frame_number(frame_.data());
        if (!number || !sim::frame_matches(*number, frame_.data())) {
            problems_.push_back("a published frame is not the camera's");
        }
        published_[static_cast<size_t>(current_)] = true;
        ++published_count_;
        current_ = -1;
        story_.push_back("R");
    }

    protocol::StreamAssembler assembler_;
    std::vector<uint8_t> frame_;  // the slot being written; one frame is enough to check
    bool published_[protocol::kRingSlots] = {};
    int32_t current_ = -1;
    unsigned begun_ = 0;
    unsigned published_count_ = 0;
    unsigned broken_ = 0;
    Story story_;
    std::vector<std::string> problems_;
};

// Receives on host:2138 in place of the library and hands every datagram to the witness.
class StreamCapture {
public:
    StreamCapture(const std::string& host_ip, const std::string& camera_ip) {
        const auto host = platform::ipv4_endpoint(host_ip.c_str(), protocol::kPixelHostPort);
        const auto camera = platform::ipv4_endpoint(camera_ip.c_str(), 0);
        bound_ = host && camera && socket_.open() == 0 && socket_.bind(*host) == 0;
        if (!bound_) return;
        camera_ = *camera;
        socket_.request_receive_buffer(1 << 29);
        socket_.set_receive_timeout_ms(100);
        thread_ = std::thread([this] { receive(); });
    }
    ~StreamCapture() { finish(); }
    bool bound() const { return bound_; }
    // Ends once the socket has been quiet for a moment: everything sent has been taken.
    AssemblerWitness& finish() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        return witness_;
    }

private:
    void receive() {
        std::vector<uint8_t> buffer(protocol::kMaxDatagram + 1);
        platform::ReceiveOptions options;
        options.show_truncation = true;
        for (int quiet = 0; quiet < 3;) {
            sockaddr_in sender{};
            const long n = socket_.receive_from(buffer.data(), buffer.size(), sender, options);
            if (n < 0) {
                if (!running_) ++quiet;
                continue;
            }
            witness_.take(buffer.data(), static_cast<size_t>(n),
                          platform::same_address(sender, camera_));
        }
    }

    platform::UdpSocket socket_;
    sockaddr_in camera_{};
    bool bound_ = false;
    std::atomic<bool> running_{true};
    AssemblerWitness witness_;
    std::thread thread_;
};

// ------------------------------------------------------------------------------------------
// Stream faults.

// How a faulted frame shows, as far as its faults decide it alone.
enum class Effect {
    Breaks,         // "E" when its last datagram arrives, no frame
    Survives,       // "R": the faults do not touch the camera's datagrams or their order
    RepeatedFirst,  // "E R": the second first datagram begins the frame again
    RepeatedLast,   // "R E": shown, then its repeated end is an error
    Unended,        // nothing; the next frame's first datagram tells "E", then "R"
    Invisible,      // nothing at all: the camera sent none of it
    AtRandom,       // losses at a rate: "E" or nothing when broken, "R" when spared by chance
};

struct StreamCase {
    const char* name;
    sim::StreamFaults faults;  // applied to the frames after the first
    unsigned faulted_frames;
    Effect effect;
};

sim::StreamFaults faults_of(std::function<void(sim::StreamFaults&)> set) {
    sim::StreamFaults faults;
    set(faults);
    return faults;
}

const StreamCase kStreamCases[] = {
    {"LostMiddleDatagram", faults_of([](auto& f) { f.drop = {7000}; }), 1, Effect::Breaks},
    {"LostFirstDatagram", faults_of([](auto& f) { f.drop = {0}; }), 1, Effect::Breaks},
    {"LostLastDatagram", faults_of([](auto& f) { f.drop = {14915}; }), 1, Effect::Unended},
    {"LossOnePerHundredThousand", faults_of([](auto& f) { f.drop_fraction = 1e-5; }), 4,
     Effect::AtRandom},
    {"LossOnePerThousand", faults_of([](auto& f) { f.drop_fraction = 1e-3; }), 3, Effect::AtRandom},
    {"LossOnePercent", faults_of([](auto& f) { f.drop_fraction = 1e-2; }), 2, Effect::AtRandom},
    {"RepeatedMiddle", faults_of([](auto& f) { f.duplicate = {5000}; }), 1, Effect::Breaks},
    {"RepeatedFirst", faults_of([](auto& f) { f.duplicate = {0}; }), 1, Effect::RepeatedFirst},
    {"RepeatedLast", faults_of([](auto& f) { f.duplicate = {14915}; }), 1, Effect::RepeatedLast},
    {"SwappedPair", faults_of([](auto& f) { f.swap_with_next = {3000}; }), 1, Effect::Breaks},
    {"LastBeforeItsPredecessor", faults_of([](auto& f) { f.swap_with_next = {14914}; }), 1,
     Effect::Breaks},
    {"TruncatedMiddle", faults_of([](auto& f) {
         f.truncate = {{6000, 100}};
     }),
     1, Effect::Breaks},
    {"TruncatedLast", faults_of([](auto& f) {
         f.truncate = {{14915, 6000}};
     }),
     1, Effect::Breaks},
    {"StrangerFlood", faults_of([](auto& f) { f.stranger_flood = true; }), 1, Effect::Survives},
    {"FrameFromStranger", faults_of([](auto& f) { f.from_stranger = true; }), 1, Effect::Invisible},
    {"SilenceMidFrame", faults_of([](auto& f) {
         f.pause_before = 7000;
         f.pause_ms = 2000;
     }),
     1, Effect::Survives},
    {"VanishesMidFrame", faults_of([](auto& f) { f.vanish_at = 9000; }), 1, Effect::Unended},
};

using lunvex::test::PrintTo;  // prints the case by its name

// The story a run of frames must tell: one clean frame, the faulted ones, one clean frame.
Story expected_story(const StreamCase& c, const std::vector<sim::SentFrame>& sent) {
    Story story;
    bool unended = false;
    for (const sim::SentFrame& frame : sent) {
        if (unended) story.push_back("E");
        unended = false;
        if (frame.outcome == sim::FrameOutcome::Complete) {
            story.push_back("R");
            continue;
        }
        switch (c.effect) {
            case Effect::Breaks:
                story.push_back("E");
                break;
            case Effect::Survives:
                story.push_back("R");
                break;
            case Effect::RepeatedFirst:
                story.insert(story.end(), {"E", "R"});
                break;
            case Effect::RepeatedLast:
                story.insert(story.end(), {"R", "E"});
                break;
            case Effect::Unended:
                unended = true;
                break;
            case Effect::Invisible:
            case Effect::AtRandom:
                break;
        }
    }
    return story;
}

// At a rate, which datagrams are lost is the simulator's secret (a faulted frame may also be
// spared by chance), and whether a break is told depends on whether its last datagram came:
// the clean frames are shown, every error stands for a frame not shown, and the story ends
// with the clean frame after the faults.
void expect_story(const StreamCase& c, const std::vector<sim::SentFrame>& sent,
                  const Story& story) {
    if (c.effect != Effect::AtRandom) {
        EXPECT_EQ(told(story), told(expected_story(c, sent)));
        return;
    }
    const auto count = [&story](const char* event) {
        return static_cast<size_t>(std::count(story.begin(), story.end(), event));
    };
    EXPECT_GE(count("R"), sent.size() - c.faulted_frames) << told(story);
    EXPECT_LE(count("R") + count("E"), sent.size()) << told(story);
    ASSERT_FALSE(story.empty());
    EXPECT_EQ(story.back(), "R") << "the clean frame after the faults: " << told(story);
    ::testing::Test::RecordProperty("story", told(story));
}

class StreamFaultMatrix : public SimulatedCameraTest,
                          public ::testing::WithParamInterface<StreamCase> {
protected:
    // One clean frame, the faulted ones, one clean frame.
    std::vector<sim::SentFrame> send_run() {
        sim::FaultPlan plan;
        plan.stream = GetParam().faults;
        plan.stream.skip_frames = 1;
        plan.stream.frames = GetParam().faulted_frames;
        sim_->set_fault_plan(plan);
        std::vector<sim::SentFrame> sent;
        for (unsigned k = 0; k < GetParam().faulted_frames + 2; ++k) {
            const auto frame = sim_->send_frame();
            EXPECT_TRUE(frame.has_value());
            if (frame) sent.push_back(*frame);
        }
        sim_->clear_fault_plan();
        return sent;
    }

    // Waits for events until a wait times out once the camera has sent the run; every wait
    // ends within its bound (100 ms of exposure, 3000 ms, and a margin for a loaded machine)
    // and every frame shown is whole. On a link slow enough that a frame takes longer than the
    // wait (a receiver under Wine), a wait can end while a frame is still on its way.
    void read_story(Story& story, std::vector<std::string>& problems,
                    const std::atomic<bool>& sending) {
        for (int k = 0; k < 64; ++k) {
            lunvex_frame_info info{-7, 0};
            const auto start = Clock::now();
            const int32_t status = lunvex_camera_read_frame_ready_event(camera_.get(), &info);
            if (ms_since(start) > 3100 + 900) problems.push_back("a wait overran its bound");
            if (status == LUNVEX_ETIMEDOUT) {
                if (sending) continue;
                return;
            }
            if (status == LUNVEX_ECANCELED) {
                story.push_back("E");
                continue;
            }
            if (status != 0) {
                problems.push_back("wait " + std::to_string(status));
                return;
            }
            story.push_back("R");
            uint16_t* data = nullptr;
            size_t size = 0;
            ASSERT_EQ(lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size), 0);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data);
            // Only the stamp here: the whole frame is compared after the run (it stays in its
            // slot), since rendering it again to compare takes longer than a frame's period on a
            // slow machine, and a reader that falls behind reads the next frame before the error
            // of this one's repeated end.
            const auto number = sim::stamped_frame_number(bytes);
            if (!number) {
                problems.push_back("a frame shown is not the camera's");
            } else {
                shown_.push_back({bytes, *number});
            }
        }
    }

    // Fewer than 16 frames follow any frame shown here, so every one must still be in its
    // slot, whole and the camera's: nothing of a later, broken or foreign frame was written into
    // a published slot.
    void expect_shown_frames_intact() {
        for (const auto& [bytes, number] : shown_) {
            EXPECT_TRUE(sim::frame_matches(number, bytes)) << "frame " << number << " changed";
        }
    }

    std::vector<std::pair<const uint8_t*, uint64_t>> shown_;
};

TEST_P(StreamFaultMatrix, AssemblerAndLibraryTellTheSameStory) {
    {
        StreamCapture capture(net_.host(), net_.camera());
        ASSERT_TRUE(capture.bound());
        const auto sent = send_run();
        AssemblerWitness& witness = capture.finish();
        SCOPED_TRACE("the assembler on a plain socket");
        witness.expect_accounting();
        expect_story(GetParam(), sent, witness.story());
    }
    ASSERT_EQ(connect(), 0);
    Story story;
    std::vector<std::string> problems;
    std::atomic<bool> sending{true};
    std::thread reader([&] { read_story(story, problems, sending); });
    const auto sent = send_run();
    sending = false;
    reader.join();
    SCOPED_TRACE("through the library");
    EXPECT_TRUE(problems.empty()) << problems.front();
    expect_story(GetParam(), sent, story);
    expect_shown_frames_intact();
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamFaultMatrix, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& param) {
                             return std::string(param.param.name);
                         });

// ------------------------------------------------------------------------------------------
// Command faults: the call's status and time, then the calls after it.

struct CommandCase {
    const char* name;
    sim::CommandFault fault;
    unsigned delay_ms;
    size_t payload_length;
    int32_t status;
    int64_t least_ms;  // the call takes at least this long
    int64_t most_ms;   // and at most this
    // The statuses each of the next calls may give.
    std::vector<std::vector<int32_t>> then;
};

const CommandCase kCommandCases[] = {
    {"Silence", sim::CommandFault::Silence, 0, 0, LUNVEX_ETIMEDOUT, 5000, 5600, {{0}}},
    {"ReplyWithinTheWait", sim::CommandFault::LateReply, 1000, 0, 0, 1000, 1600, {{0}}},
    // The late reply answers the next request: its sequence number is the old one. The reply
    // to that request comes at once and takes the late one's place in the channel's single
    // reply buffer; on a busy machine it may do so before the call looks, and the call then
    // takes its own reply. Either way the call after it succeeds.
    {"ReplyAfterTheWait",
     sim::CommandFault::LateReply,
     6000,
     0,
     LUNVEX_ETIMEDOUT,
     5000,
     5600,
     {{LUNVEX_EINVAL, 0}, {0}}},
    {"WrongSequence", sim::CommandFault::WrongSequence, 0, 0, LUNVEX_EINVAL, 0, 600, {{0}}},
    {"WrongGroup", sim::CommandFault::WrongGroup, 0, 0, LUNVEX_EBADMSG, 0, 600, {{0}}},
    {"WrongCommand", sim::CommandFault::WrongCommand, 0, 0, LUNVEX_EBADMSG, 0, 600, {{0}}},
    {"StatusBytes", sim::CommandFault::StatusBytes, 0, 0, LUNVEX_EIO, 0, 600, {{0}}},
    {"ShortPayload", sim::CommandFault::ShortPayload, 0, 7, LUNVEX_EBADMSG, 0, 600, {{0}}},
    {"FromStranger", sim::CommandFault::FromStranger, 0, 0, LUNVEX_ETIMEDOUT, 5000, 5600, {{0}}},
    {"DatagramsThatAreNoReplies", sim::CommandFault::ExtraDatagrams, 0, 0, 0, 0, 600, {{0}}},
};

class CommandFaultMatrix : public SimulatedCameraTest,
                           public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandFaultMatrix, CallFailsAsItMustWithinItsBoundAndTheNextSucceeds) {
    const CommandCase& c = GetParam();
    ASSERT_EQ(connect(), 0);
    sim::FaultPlan plan;
    sim::CommandRule rule;
    rule.group = 6;
    rule.command = 0;
    rule.count = 1;
    rule.fault = c.fault;
    rule.delay_ms = c.delay_ms;
    rule.payload_length = c.payload_length;
    rule.extra_count = 3;
    plan.commands.push_back(rule);
    sim_->set_fault_plan(plan);

    const auto start = Clock::now();
    EXPECT_EQ(read_temperature(camera_.get()), c.status);
    const int64_t took = ms_since(start);
    EXPECT_GE(took, c.least_ms);
    EXPECT_LE(took, c.most_ms);
    if (c.delay_ms > took) {
        // The late reply is due from the camera; the next call must meet it.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(c.delay_ms + 300));
    }
    for (size_t k = 0; k < c.then.size(); ++k) {
        const auto next = Clock::now();
        const int32_t status = read_temperature(camera_.get());
        EXPECT_NE(std::find(c.then[k].begin(), c.then[k].end(), status), c.then[k].end())
            << "call " << k + 1 << " after the fault gave " << status;
        EXPECT_LE(ms_since(next), 600);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CommandFaultMatrix, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& param) {
                             return std::string(param.param.name);
                         });

// ------------------------------------------------------------------------------------------
// Strangers on both ports, and a camera that goes away.

class CameraFaults : public SimulatedCameraTest {
protected:
    // The same camera back on its addresses, as after a power cycle.
    void bring_camera_back() {
        const sim::SimulatorConfig config = sim_->config();
        sim_->stop();
        sim_ = std::make_unique<sim::CameraSimulator>(config);
        ASSERT_EQ(sim_->start(), 0);
    }

    // What the next frame wait tells: "R" for a frame that holds its own pixels, "E", "T"
    // for a time-out, or what else went wrong.
    std::string next_event() {
        lunvex_frame_info info{-7, 0};
        const int32_t status = lunvex_camera_read_frame_ready_event(camera_.get(), &info);
        if (status == LUNVEX_ECANCELED) return "E";
        if (status == LUNVEX_ETIMEDOUT) return "T";
        if (status != 0) return "wait " + std::to_string(status);
        uint16_t* data = nullptr;
        size_t size = 0;
        if (lunvex_camera_get_frame_data(camera_.get(), &info, &data, &size) != 0) return "data";
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const auto number = sim::stamped_frame_number(bytes);
        return number && sim::frame_matches(*number, bytes) ? "R" : "a frame not the camera's";
    }
};

TEST_F(CameraFaults, StrangersFloodingBothPortsChangeNothing) {
    ASSERT_EQ(connect(), 0);
    std::atomic<bool> flooding{true};
    std::thread stranger([&] {
        // Replies that would pass every check but the sender's, and pixel datagrams that
        // would begin a frame or carry its next part.
        std::vector<uint8_t> first(protocol::kFirstDatagramSize, 0x5A);
        first[4] = first[5] = first[6] = first[7] = 0;
        std::vector<uint8_t> middle(protocol::kMiddleDatagramSize, 0xA5);
        middle[4] = 1;
        middle[5] = middle[6] = middle[7] = 0;
        const auto deadline = Clock::now() + 60s;
        for (unsigned k = 0; k < 2'000'000 && flooding && Clock::now() < deadline; ++k) {
            const auto reply =
                protocol::build_reply(static_cast<uint8_t>(k), 6, 0, 0, 0, nullptr, 0);
            sim_->send_command_datagram(reply, true);
            sim_->send_raw_pixel_datagram(k % 2 == 0 ? first : middle, true);
        }
    });
    // No stranger's reply is ever taken (it would give -104: it carries no temperature). On a
    // starved machine the flood may fill the command socket's buffer so that the kernel drops
    // a camera reply: that call times out, and if the reply was only late, the next call
    // takes it and fails with -22, as a late reply does.
    int timeouts = 0;
    int32_t previous = 0;
    for (int k = 0; k < 300; ++k) {
        const int32_t status = read_temperature(camera_.get());
        const bool late_reply = status == LUNVEX_EINVAL && previous == LUNVEX_ETIMEDOUT;
        EXPECT_TRUE(status == 0 || status == LUNVEX_ETIMEDOUT || late_reply)
            << "call " << k << " gave " << status << " after " << previous;
        timeouts += status == LUNVEX_ETIMEDOUT ? 1 : 0;
        previous = status;
    }
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(sim_->send_frame().has_value());
        EXPECT_EQ(next_event(), "R") << "frame " << k;
    }
    flooding = false;
    stranger.join();
    // The flood's tail may still fill the command socket when it ends (the frames above keep
    // a starved machine from draining it), so the first reply after it can be dropped as the
    // ones during it can: a time-out, then perhaps that late reply's -22, then an answer.
    int32_t after = LUNVEX_ETIMEDOUT;
    for (int k = 0; k < 3 && after != 0; ++k) after = read_temperature(camera_.get());
    EXPECT_EQ(after, 0);
    std::printf("[ flood    ] %d of 300 calls lost their reply to the flood\n", timeouts);
}

TEST_F(CameraFaults, CameraGoneMidTransactionTimesOutAndTheHandleCarriesOn) {
    ASSERT_EQ(connect(), 0);
    sim_->set_silent(true);
    std::atomic<int32_t> status{1};
    const auto start = Clock::now();
    std::thread call([&] { status = read_temperature(camera_.get()); });
    ASSERT_TRUE(sim_->wait_for_request(6, 0, 1, 5s));
    sim_->stop();  // gone while the transaction waits for its reply
    call.join();
    EXPECT_EQ(status.load(), LUNVEX_ETIMEDOUT);
    EXPECT_LE(ms_since(start), 5600);

    bring_camera_back();
    EXPECT_EQ(read_temperature(camera_.get()), 0);
    ASSERT_TRUE(sim_->send_frame().has_value());
    EXPECT_EQ(next_event(), "R");
}

TEST_F(CameraFaults, CameraGoneMidFrameIsSilenceThenTheNextFrameArrives) {
    ASSERT_EQ(connect(), 0);
    sim::FaultPlan plan;
    plan.stream.vanish_at = 9000;
    sim_->set_fault_plan(plan);
    ASSERT_TRUE(sim_->send_frame().has_value());
    sim_->stop();
    const auto start = Clock::now();
    EXPECT_EQ(next_event(), "T");  // a half frame tells nothing by itself
    EXPECT_LE(ms_since(start), 3100 + 900);

    bring_camera_back();
    ASSERT_TRUE(sim_->send_frame().has_value());
    // The new frame's beginning breaks the one left half done, then arrives whole. When both
    // have happened before the wait, the wait tells the frame first.
    const std::string first = next_event();
    const std::string second = next_event();
    EXPECT_TRUE((first == "E" && second == "R") || (first == "R" && second == "E"))
        << first << " then " << second;
}

}  // namespace
}  // namespace lunvex::test
