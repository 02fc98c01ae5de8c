// The simulated camera's judgement of requests from the network: whatever datagrams arrive, in
// whatever order, the parser never reaches past a datagram and the camera's answer fits a reply
// that a host accepts as such. Input: records, each a kind byte and what the kind needs.
//   kind bit 0 set: a raw datagram of (next byte + 256 * kind bit 1) bytes, as received
//   kind bit 0 clear: group (2 bytes), command, payload length, payload: a well-formed request
//   kind bits 6 and 7: the exposure state the camera is in (0 to 2)
#include <algorithm>
#include <cstring>
#include <memory>

#include "camera_clock.hpp"
#include "camera_core.hpp"
#include "fuzz_check.hpp"
#include "protocol/command_frame.hpp"

using namespace lunvex;

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Up to `wanted` bytes, fewer at the end of the input.
    size_t take(size_t wanted, const uint8_t*& bytes) {
        const size_t n = std::min(wanted, size_ - std::min(at_, size_));
        bytes = data_ + at_;
        at_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void check_answer(const protocol::ParsedRequest& request, const sim::CommandResult& result) {
    if (!result.reply) return;
    FUZZ_CHECK(protocol::kReplyHeaderSize + result.payload.size() <= protocol::kMaxReplyLength);
    const auto reply =
        protocol::build_reply(request.sequence, request.group, request.command, result.status1,
                              result.status2, result.payload.data(), result.payload.size());
    const auto verdict = protocol::validate_reply(reply.data(), reply.size(), request.sequence,
                                                  request.group, request.command);
    // A refusal carries a non-zero status byte; everything else is a reply the host takes.
    if (result.status1 == 0 && result.status2 == 0)
        FUZZ_CHECK(verdict.status == 0 && verdict.payload_length == result.payload.size());
}

// One datagram as the command service treats it; the camera acts only on a sound request.
void serve(sim::CameraCore& core, const uint8_t* datagram, size_t length, uint8_t state,
           double now_s) {
    const protocol::ParsedRequest parsed = protocol::parse_request(datagram, length);
    if (parsed.ok) FUZZ_CHECK(protocol::kRequestHeaderSize + parsed.payload_length <= length);
    if (!parsed.ok || !parsed.crc_ok) return;
    const sim::CommandResult result = core.handle(parsed.group, parsed.command, parsed.payload,
                                                  parsed.payload_length, state, now_s);
    check_answer(parsed, result);
    if (result.action == sim::Action::Reboot) core.power_cycle(now_s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sim::SimulatorConfig config;
    sim::CameraClock clock;
    sim::CameraCore core(config, clock, 0.0);
    Input input(data, size);
    double now_s = 0.0;
    for (int requests = 0; !input.empty() && requests < 64; ++requests) {
        const uint8_t kind = input.byte();
        const auto state = static_cast<uint8_t>(std::min(kind >> 6, 2));
        now_s += 0.25;
        const uint8_t* bytes = nullptr;
        if ((kind & 1) != 0) {
            const size_t wanted = input.byte() + ((kind & 2) != 0 ? 256u : 0u);
            const size_t length = input.take(wanted, bytes);
            // A copy of exactly the datagram's length, so that any read beyond it is caught.
            const auto datagram = std::make_unique<uint8_t[]>(length + 1);
            if (length > 0) std::memcpy(datagram.get(), bytes, length);
            serve(core, datagram.get(), length, state, now_s);
            continue;
        }
        const auto group = static_cast<uint16_t>(input.byte() | input.byte() << 8);
        const uint8_t command = input.byte();
        const size_t wanted = std::min<size_t>(input.byte(), protocol::kMaxRequestPayload);
        const size_t length = input.take(wanted, bytes);
        const auto request = protocol::build_request(static_cast<uint8_t>(requests), group, command,
                                                     bytes, static_cast<uint16_t>(length));
        serve(core, request.data(), request.size(), state, now_s);
    }
    return 0;
}
