/*
 * Runs the receiving side of a pixel stream: one background thread fills the ring through a
 * PixelBatch, while callers wait on events and read slots from their own threads. open() settles
 * the socket options that start_receiver() later turns into the batch's shape, and
 * start_receiver() refuses to run until both the socket and the ring exist. Socket, ring, events
 * and counters live in one State that the receiver uses by reference, so stop() joins the thread
 * before it takes any of them apart. Counters and slot states are read without stopping the
 * receiver.
 */
#include "stream/pixel_channel.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "platform/datagram_batch.hpp"
#include "platform/error_code.hpp"
#include "platform/event.hpp"
#include "platform/thread.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"
#include "stream/frame_publication.hpp"
#include "stream/frame_ring.hpp"
#include "stream/pixel_batch.hpp"

namespace lunvex {
namespace {

// Asks for 1 GiB; what counts afterwards is the size the system grants, from which the pause
// between receives is derived.
constexpr int kReceiveBufferBytes = 1 << 30;
constexpr int kReceiveTimeoutMs = 500;  // how late the receiver notices a cleared run flag
constexpr int kReceiverProcessor = 2;
constexpr int kReceiverNiceSteps = -2;
// With coalescing a message plans up to 7 full-size datagrams, so 16 messages cover at most 112 in
// one receive.
constexpr unsigned kBatchMessages = 16;

// Body of the receiver thread. A receive that times out returns 0 and leads straight back to the
// flag; the drop count is then left alone, so it stays that of the last batch that brought
// messages.
void receive_frames(platform::UdpSocket& socket, const sockaddr_in& camera, PixelBatch& batch,
                    const std::atomic<bool>& running, std::atomic<uint32_t>& system_drops,
                    const StreamTargets& targets) {
    platform::name_current_thread("lunvex-pixels");
    platform::pin_current_thread(kReceiverProcessor);
    platform::set_current_thread_priority_steps(kReceiverNiceSteps);
    // Local to the thread, so it needs no lock and every start begins without a half-assembled
    // frame from an earlier run.
    protocol::StreamAssembler assembler;
    while (running.load(std::memory_order_relaxed)) {
        if (batch.receive(socket, camera, assembler, targets) > 0)
            system_drops.store(batch.system_drops(), std::memory_order_relaxed);
    }
}

}  // namespace

struct PixelChannel::State {
    platform::UdpSocket socket;
    sockaddr_in camera{};
    bool coalesced = false;
    int receive_buffer_bytes = 0;
    unsigned pause_us = 0;
    FrameRing ring;
    FramePublication publication;
    StreamStatistics statistics;
    SlotStates slots;
    platform::AutoResetEvent frame_ready;
    platform::AutoResetEvent frame_error;
    // Built only in start_receiver(), because its shape depends on what open() found out about the
    // socket.
    std::unique_ptr<PixelBatch> batch;
    std::atomic<bool> running{false};
    // Written by the receiver after each batch, read by any thread.
    std::atomic<uint32_t> system_drops{0};
    std::thread receiver;
};

PixelChannel::PixelChannel() : state_(std::make_unique<State>()) {}

PixelChannel::~PixelChannel() {
    stop();
}

int PixelChannel::open(const char* camera_ip, const char* host_ip) {
    State& s = *state_;
    if (const int error = s.socket.open(); error != 0) return platform::interface_status(error);
    // No option is checked: the system may grant a smaller buffer, may not coalesce (the
    // batch then takes one datagram per message) and may keep no drop counter.
    s.receive_buffer_bytes = s.socket.request_receive_buffer(kReceiveBufferBytes);
    s.pause_us = pause_for_buffer(s.receive_buffer_bytes);
    s.socket.set_receive_timeout_ms(kReceiveTimeoutMs);
    s.coalesced = platform::enable_coalescing(s.socket);
    platform::report_drops(s.socket);
    const auto host = platform::ipv4_endpoint(host_ip, protocol::kPixelHostPort);
    if (!host || s.socket.bind(*host) != 0) {
        s.socket.close();
        return LUNVEX_EINVAL;
    }
    const auto camera = platform::ipv4_endpoint(camera_ip, protocol::kPixelCameraPort);
    if (!camera) {
        s.socket.close();
        return LUNVEX_EINVAL;
    }
    s.camera = *camera;
    return 0;
}

int PixelChannel::allocate_ring() {
    return state_->ring.allocate();
}

void PixelChannel::make_ring_resident(std::chrono::steady_clock::time_point deadline) {
    state_->ring.make_resident(deadline);
}

int PixelChannel::start_receiver() {
    State& s = *state_;
    // The receiver writes into the ring and reads the socket from its first instant.
    if (!s.ring.allocated() || !s.socket.valid() || s.receiver.joinable()) return LUNVEX_EINVAL;
    // A failure from here on leaves what was already created in place; stop() takes it down.
    if (const int error = s.frame_ready.create(); error != 0)
        return platform::interface_status(error);
    if (const int error = s.frame_error.create(); error != 0)
        return platform::interface_status(error);
    try {
        s.batch = std::make_unique<PixelBatch>(BatchShape{kBatchMessages, s.coalesced, s.pause_us});
    } catch (const std::bad_alloc&) {
        return LUNVEX_ENOMEM;
    }
    s.publication.reset();
    s.system_drops.store(0);
    // Must be set before the thread starts: a receiver that found it false would leave its loop at
    // once.
    s.running.store(true);
    try {
        // std::thread copies its arguments, hence the std::ref wrappers. StreamTargets is copied
        // too, but its members are references and still lead to this State.
        s.receiver = std::thread(receive_frames, std::ref(s.socket), std::cref(s.camera),
                                 std::ref(*s.batch), std::cref(s.running), std::ref(s.system_drops),
                                 StreamTargets{s.ring, s.publication, s.frame_ready, s.frame_error,
                                               s.statistics, s.slots});
    } catch (...) {
        s.running.store(false);
        return LUNVEX_EINVAL;
    }
    return 0;
}

void PixelChannel::stop() {
    State& s = *state_;
    // Cleared before the shutdown, so that a receive ended by it is followed by a check that finds
    // the flag false.
    s.running.store(false);
    s.socket.shutdown();
    if (s.receiver.joinable()) s.receiver.join();
    // Only now can nothing write into the ring any more.
    s.ring.release();
    s.batch.reset();
    s.frame_ready.close();
    s.frame_error.close();
    s.socket.close();
}

int PixelChannel::wait_for_frame(uint32_t timeout_ms, lunvex_frame_info& info) {
    State& s = *state_;
    if (!s.frame_ready.valid() || !s.frame_error.valid()) return LUNVEX_EIO;
    switch (platform::wait_for_events(s.frame_ready, &s.frame_error, timeout_ms)) {
        case platform::WaitResult::First: {
            int32_t slot = -1;
            uint64_t timestamp = 0;
            // The pair is read after the wake-up, so it is the newest published one, which may be
            // later than the frame that raised the event.
            s.publication.load(slot, timestamp);
            info.slot = slot;
            info.timestamp = timestamp;
            return 0;
        }
        case platform::WaitResult::Second:
            return LUNVEX_ECANCELED;
        case platform::WaitResult::TimedOut:
            return LUNVEX_ETIMEDOUT;
        case platform::WaitResult::Failed:
            break;
    }
    return LUNVEX_EIO;
}

int PixelChannel::receive_buffer_bytes() const {
    return state_->receive_buffer_bytes;
}

uint32_t PixelChannel::system_drops() const {
    return state_->system_drops.load(std::memory_order_relaxed);
}

// Both outputs stay untouched on an error. The size counts 16-bit pixels, not bytes, and the
// pointer holds only until stop() releases the ring.
int PixelChannel::frame_data(int32_t slot, uint16_t** data, size_t* size) const {
    if (slot < 0 || slot >= protocol::kRingSlots) return LUNVEX_EINVAL;
    uint8_t* buffer = state_->ring.slot(slot);
    if (buffer == nullptr) return LUNVEX_ENOENT;
    // Slots are 16-byte aligned (frame_ring.cpp), so 16-bit pixels are aligned.
    *data = reinterpret_cast<uint16_t*>(buffer);
    *size = protocol::kFramePixels;
    return 0;
}

void PixelChannel::statistics(lunvex_stream_statistics& out) const {
    const State& s = *state_;
    // Has to come first: read() writes 0 into the two fields filled in below.
    s.statistics.read(out);
    // The kernel's count is of this socket, which the connect made: since connect as well.
    out.datagrams_dropped = s.system_drops.load(std::memory_order_relaxed);
    // A value below zero would turn into a huge count in the unsigned cast, -1 into
    // 18446744073709551615, so it is reported as 0.
    out.receive_buffer_bytes =
        s.receive_buffer_bytes > 0 ? static_cast<uint64_t>(s.receive_buffer_bytes) : 0;
}

// Needs no ring, since the states live apart from the buffers. For a slot's first frame the count
// reads 1 while it is being written, with the other fields 0, and 2 once it has ended.
int PixelChannel::slot_state(int32_t slot, lunvex_slot_state& out) const {
    if (slot < 0 || slot >= protocol::kRingSlots) return LUNVEX_EINVAL;
    state_->slots.slots[slot].read(out);
    return 0;
}

}  // namespace lunvex
