#include "command/command_channel.hpp"

#include <chrono>
#include <cstring>

#include "LunvexClient.h"
#include "platform/error_code.hpp"
#include "platform/thread.hpp"

namespace lunvex {
namespace {
constexpr std::chrono::milliseconds kReplyWait{5000};
}  // namespace

int CommandChannel::open(const char* camera_ip, const char* host_ip) {
    if (const int error = socket_.open(); error != 0) return platform::interface_status(error);
    const auto local = platform::ipv4_endpoint(host_ip, protocol::kCommandHostPort);
    if (!local) return LUNVEX_EINVAL;
    if (const int error = socket_.bind(*local); error != 0)
        return platform::interface_status(error);
    const auto camera = platform::ipv4_endpoint(camera_ip, protocol::kCommandCameraPort);
    if (!camera) return LUNVEX_EINVAL;
    camera_ = *camera;
    return 0;
}

int CommandChannel::start_receiver() {
    if (reply_event_.create() != 0) return LUNVEX_EINVAL;
    receiver_running_ = true;
    try {
        receiver_ = std::thread([this] { receive_loop(); });
    } catch (...) {
        receiver_running_ = false;
        return LUNVEX_EINVAL;
    }
    return 0;
}

void CommandChannel::request_stop() {
    receiver_running_ = false;
    socket_.shutdown();
}

void CommandChannel::stop() {
    request_stop();
    if (receiver_.joinable()) receiver_.join();
    socket_.close();
    reply_event_.close();
}

void CommandChannel::receive_loop() {
    platform::name_current_thread("lunvex-replies");
    // One buffer for every datagram, one byte larger than a reply may be, so that a longer
    // datagram shows as truncated and is dropped instead of passing as a 4096-byte reply.
    uint8_t buffer[protocol::kReplyBufferSize + 1];
    while (receiver_running_) {
        sockaddr_in sender{};
        const long received =
            socket_.receive_from(buffer, sizeof buffer, sender, {.show_truncation = true});
        if (received <= 0 || static_cast<size_t>(received) > protocol::kReplyBufferSize) continue;
        if (!platform::same_address(sender, camera_) || buffer[0] != protocol::kMarker) continue;
        {
            const platform::MutexLock guard(reply_lock_);
            // The rest of the buffer keeps what it held; the received length tells the
            // transaction how much of it belongs to this reply.
            std::memcpy(reply_buffer_.data(), buffer, static_cast<size_t>(received));
            reply_length_ = static_cast<size_t>(received);
        }
        reply_event_.signal();
    }
}

// The event is deliberately not cleared before sending: a datagram delivered since the previous
// wait ends this wait at once and is judged as this request's reply, so a late reply fails the
// next transaction. The reply to a transaction that a late reply failed is passed over once,
// whichever later transaction meets it, or every later transaction would fail on its
// predecessor's reply.
int32_t CommandChannel::await_reply_datagram(Reply& target, size_t& received) {
    const auto deadline = platform::WaitClock::now() + kReplyWait;
    for (;;) {
        switch (platform::wait_for_events_until(reply_event_, nullptr, deadline)) {
            case platform::WaitResult::First:
            case platform::WaitResult::Second:
                break;
            case platform::WaitResult::TimedOut:
                return LUNVEX_ETIMEDOUT;
            case platform::WaitResult::Failed:
                return LUNVEX_ENODATA;
        }
        {
            const platform::MutexLock guard(reply_lock_);
            std::memcpy(target.bytes.data(), reply_buffer_.data(), reply_buffer_.size());
            received = reply_length_;
        }
        if (!superseded_ ||
            !protocol::echoes_sequence(target.bytes.data(), received, *superseded_)) {
            return 0;
        }
        superseded_.reset();  // once only
    }
}

int32_t CommandChannel::transact(const std::atomic<int32_t>& connected, uint16_t group,
                                 uint8_t command, const uint8_t* payload, size_t payload_length,
                                 bool await_reply, Reply* reply) {
    if (payload_length > protocol::kMaxRequestPayload || (payload_length > 0 && !payload))
        return LUNVEX_EINVAL;
    const platform::MutexLock transaction(transaction_lock_);
    const uint8_t sequence = sequence_++;
    // A sequence number in use again: a datagram that echoes it is this request's reply now.
    if (superseded_ == sequence) superseded_.reset();
    const protocol::Request request = protocol::build_request(
        sequence, group, command, payload, static_cast<uint16_t>(payload_length));
    if (connected.load() == 0) return LUNVEX_EINVAL;
    if (const int error = socket_.send_to(request.data(), request.size(), camera_); error != 0)
        return platform::interface_status(error);
    if (!await_reply) return 0;

    Reply local;
    Reply& target = reply ? *reply : local;
    size_t received = 0;
    if (const int32_t status = await_reply_datagram(target, received); status != 0) return status;
    const protocol::ReplyVerdict verdict =
        protocol::validate_reply(target.bytes.data(), received, sequence, group, command);
    if (verdict.status == LUNVEX_EINVAL) superseded_ = sequence;
    if (verdict.status != 0) return verdict.status;
    target.payload = target.bytes.data() + verdict.payload_offset;
    target.length = verdict.payload_length;
    return 0;
}

}  // namespace lunvex
