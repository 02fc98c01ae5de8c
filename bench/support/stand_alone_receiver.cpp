/*
 * Runs one pinned receiving thread in one of three loops, chosen by the receiver's kind, and a
 * second thread that waits on the frame-ready event when the set-up asks for it. The constructor
 * prepares the socket and the event before it starts either thread, then waits for the receiving
 * thread to store its id, which is what marks it ready. A held receiver stops there, before its
 * first receive, until it is released. Progress reaches the controlling thread through atomics and
 * two append-only time logs.
 */
#include "stand_alone_receiver.hpp"

#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/datagram_batch.hpp"
#include "platform/event.hpp"
#include "platform/thread.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/stream_assembler.hpp"
#include "stream/frame_publication.hpp"
#include "stream/frame_ring.hpp"
#include "stream/pixel_batch.hpp"

namespace lunvex::bench {
namespace {

constexpr int kReceiveBuffer = 1 << 30;
constexpr unsigned kMaxBareBatch = 64;

uint32_t index_of(const uint8_t* datagram) {
    return wire::load_le<uint32_t>(datagram + protocol::kIndexOffset);
}

// The in-order rule of the stream, reduced to counting: the index expected next.
uint32_t next_expected(uint32_t expected, uint32_t index) {
    // With 5 expected, index 5 gives 6. Index 0 gives 1, since a new frame has begun, and index 7
    // gives 0, so nothing counts until the next index 0.
    return index == expected ? expected + 1 : (index == 0 ? 1 : 0);
}

}  // namespace

const char* kind_name(ReceiverKind kind) {
    switch (kind) {
        case ReceiverKind::Bare:
            return "bare";
        case ReceiverKind::Naive:
            return "naive";
        case ReceiverKind::Scatter:
            return "scatter";
        case ReceiverKind::Coalesced:
            return "gro";
    }
    return "?";
}

StandAloneReceiver::StandAloneReceiver(const std::string& host, const std::string& camera,
                                       ReceiverSetup setup, bool held)
    : setup_(setup), held_(held) {
    camera_ = *platform::ipv4_endpoint(camera.c_str(), protocol::kPixelCameraPort);
    socket_.open();
    if (setup_.force_buffer) {
        // The granted size is kept on both paths because the library's pause is derived from it
        // below. Without force the kernel may cap the request, so the size is read back.
        granted_ = socket_.request_receive_buffer(kReceiveBuffer);
    } else {
        ::setsockopt(socket_.native(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer,
                     sizeof kReceiveBuffer);
        socklen_t size = sizeof granted_;
        ::getsockopt(socket_.native(), SOL_SOCKET, SO_RCVBUF, &granted_, &size);
    }
    if (setup_.pause_us == kLibraryPause) setup_.pause_us = pause_for_buffer(granted_);
    // A receive on a silent socket has to return now and then, or the loops would not get back to
    // their check of the run flag.
    socket_.set_receive_timeout_ms(100);
    if (setup_.kind == ReceiverKind::Coalesced) platform::enable_coalescing(socket_);
    socket_.bind(*platform::ipv4_endpoint(host.c_str(), protocol::kPixelHostPort));
    frame_ready_.create();
    // Started after the socket, the pause and the event are settled, since the thread uses them
    // without a lock.
    thread_ = std::thread([this] { run(); });
    if (setup_.waiter) waiter_ = std::thread([this] { wait_for_frames(); });
    // A loop that cannot allocate its ring returns without storing an id. The wait then runs to
    // its deadline, and the caller has to check ready().
    const auto deadline = Clock::now() + std::chrono::seconds(10);  // a ring to populate
    while (!ready() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StandAloneReceiver::~StandAloneReceiver() {
    // The run flag is cleared before the hold: a held thread that sees the hold lifted then also
    // sees that it must not start receiving.
    running_.store(false);
    held_.store(false);
    socket_.shutdown();
    thread_.join();
    if (waiter_.joinable()) waiter_.join();
}

Clock::time_point StandAloneReceiver::last_receipt() const {
    // Before the first datagram this is the clock's epoch, so callers take the later of it and
    // their own start.
    return Clock::time_point(Clock::duration(last_ns_.load()));
}

void StandAloneReceiver::note(uint64_t datagrams) {
    datagrams_.fetch_add(datagrams, std::memory_order_relaxed);
    // One reading serves a whole batch: it is the time the receive was handled, not the arrival of
    // each datagram.
    last_ns_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void TimeLog::record() {
    // A relaxed load is enough here, as the recording thread is the only one that changes the
    // count.
    const size_t n = count_.load(std::memory_order_relaxed);
    if (n >= times_.size()) return;
    times_[n] = Clock::now().time_since_epoch().count();
    count_.store(n + 1, std::memory_order_release);
}

std::vector<int64_t> TimeLog::recorded() const {
    // The acquire load pairs with the release store in record(). The first n entries are complete
    // and no longer change, and the vector is never resized, so they can be copied while the
    // writer fills entry n.
    const auto n = static_cast<ptrdiff_t>(count_.load(std::memory_order_acquire));
    return {times_.begin(), times_.begin() + n};
}

FrameTimes StandAloneReceiver::frame_times() const {
    return {complete_.recorded(), returned_.recorded()};
}

void StandAloneReceiver::frame_complete() {
    frames_.fetch_add(1, std::memory_order_relaxed);
    complete_.record();
}

// The application's side: a wait with a short time-out, so that the destructor's cleared run
// flag ends it.
void StandAloneReceiver::wait_for_frames() {
    platform::name_current_thread("bench-waiter");
    platform::pin_current_thread(kApplicationProcessor);
    while (running_.load()) {
        if (platform::wait_for_events(frame_ready_, nullptr, 100) == platform::WaitResult::First)
            returned_.record();
    }
}

void StandAloneReceiver::run() {
    platform::name_current_thread("bench-receiver");
    platform::pin_current_thread(kReceiverProcessor);
    platform::set_current_thread_priority_steps(-2);
    switch (setup_.kind) {
        case ReceiverKind::Bare:
            run_bare();
            break;
        case ReceiverKind::Naive:
            run_naive();
            break;
        // Scatter and Coalesced share this loop, which tells them apart by the flag it gives the
        // batch.
        default:
            run_batch();
            break;
    }
}

void StandAloneReceiver::run_bare() {
    // The header arrays have a fixed length, so a larger batch is cut to 64.
    const unsigned batch = std::min(setup_.batch, kMaxBareBatch);
    std::vector<uint8_t> buffers(batch * protocol::kMaxDatagram);
    std::array<iovec, kMaxBareBatch> iov{};
    std::array<mmsghdr, kMaxBareBatch> messages{};
    for (unsigned i = 0; i < batch; ++i) {
        iov[i] = {buffers.data() + i * protocol::kMaxDatagram, protocol::kMaxDatagram};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // Stored once the buffers are set up, so their allocation is over when the constructor
    // returns.
    tid_.store(static_cast<pid_t>(gettid()));
    while (held_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint32_t expected = 0;
    while (running_.load(std::memory_order_relaxed)) {
        // Blocks for the first message only, then takes what is already queued, up to the batch
        // size.
        const int n = ::recvmmsg(socket_.native(), messages.data(), batch, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < n; ++i) {
            // Too short to be read for an index, though it still counts as a datagram below.
            if (messages[static_cast<size_t>(i)].msg_len < 8) continue;
            expected = next_expected(
                expected,
                index_of(static_cast<const uint8_t*>(iov[static_cast<size_t>(i)].iov_base)));
            if (expected == protocol::kDatagramsPerFrame) {
                frame_complete();
                if (setup_.waiter) frame_ready_.signal();
                expected = 0;
            }
        }
        if (n > 0) note(static_cast<uint64_t>(n));
    }
}

void StandAloneReceiver::run_naive() {
    FrameRing ring;
    // Returning before the id is stored leaves the receiver not ready.
    if (ring.allocate() != 0) return;
    if (setup_.resident_ring) ring.make_resident();
    std::vector<uint8_t> buffer(protocol::kMaxDatagram);
    tid_.store(static_cast<pid_t>(gettid()));
    while (held_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint32_t expected = 0;
    // The first index 0 moves this to slot 0. No copy can come before that, because index 0 is the
    // first one expected.
    int slot = -1;
    while (running_.load(std::memory_order_relaxed)) {
        sockaddr_in sender{};
        const long n = socket_.receive_from(buffer.data(), buffer.size(), sender);
        if (n <= 0) continue;
        note(1);
        if (n < 8 || !platform::same_address(sender, camera_)) continue;
        const uint32_t index = index_of(buffer.data());
        // A gap gives up the frame. Its slot is left partly written, and the next frame's index 0
        // moves on to the following slot.
        if (index != expected) {
            expected = 0;
            continue;
        }
        if (index == 0) slot = (slot + 1) % protocol::kRingSlots;
        std::memcpy(ring.slot(slot) + protocol::frame_offset_of(index),
                    buffer.data() + protocol::header_size_of(index),
                    protocol::payload_size_of(index));
        expected = index == protocol::kLastIndex ? 0 : expected + 1;
        if (index == protocol::kLastIndex) frame_complete();
    }
}

void StandAloneReceiver::run_batch() {
    FrameRing ring;
    FramePublication publication;
    platform::AutoResetEvent error;
    if (ring.allocate(setup_.aligned_places) != 0 || !frame_ready_.valid() || error.create() != 0) {
        return;
    }
    if (setup_.resident_ring) ring.make_resident();
    publication.reset();
    const bool coalesced = setup_.kind == ReceiverKind::Coalesced;
    auto batch = std::make_unique<PixelBatch>(BatchShape{setup_.batch, coalesced, setup_.pause_us});
    protocol::StreamAssembler assembler;
    StreamStatistics statistics;
    SlotStates slots;
    const StreamTargets targets{ring, publication, frame_ready_, error, statistics, slots};
    tid_.store(static_cast<pid_t>(gettid()));
    while (held_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint64_t published = 0;
    while (running_.load(std::memory_order_relaxed)) {
        const unsigned n = batch->receive(socket_, camera_, assembler, targets);
        if (n == 0) continue;
        const platform::DatagramBatch& received = batch->datagrams();
        uint64_t datagrams = 0;
        for (unsigned i = 0; i < n; ++i) {
            const size_t segment = received.segment_size(i);
            // A coalesced message carries several datagrams, the last perhaps shorter, so the
            // division rounds up: 2500 bytes in segments of 1000 count as 3. A segment size of
            // zero means a single datagram.
            datagrams += segment == 0 ? 1 : (received.length(i) + segment - 1) / segment;
        }
        note(datagrams);
        // A batch never holds the end of more than one frame.
        int32_t slot = -1;
        uint64_t timestamp = 0;
        publication.load(slot, timestamp);
        // The batch publishes frames itself, so a completed one is noticed here by its changed
        // timestamp.
        if (timestamp != published) {
            published = timestamp;
            frame_complete();
        }
    }
}

}  // namespace lunvex::bench
