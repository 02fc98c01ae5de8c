#include "pixel_sender.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "lunvex_sim/sky_pattern.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::sim {
namespace {

using namespace protocol;

constexpr size_t kSegments = 7;  // 7 x 8208 bytes keeps one send under 64 KB
constexpr size_t kPacedMessages = 4;
constexpr size_t kUnpacedMessages = 16;
constexpr size_t kMaxDatagramsPerCall = kUnpacedMessages * kSegments;
constexpr size_t kPlannedBatch = 64;
constexpr int kSendBuffer = 8 << 20;
constexpr int kBusyRetries = 2000;
constexpr size_t kForeignShift = 3 * kMiddlePayload;

struct Header {
    alignas(8) uint8_t bytes[kFirstHeaderSize];
};

// The bytes the host does not interpret carry what a camera plausibly puts there: the frame
// counter, the datagram's pixel count, the datagram count and, in the first, the geometry.
void write_header(uint8_t* header, uint32_t index, const FrameJob& job) {
    std::memset(header, 0, header_size_of(index));
    wire::store_le<uint32_t>(header + 0, static_cast<uint32_t>(job.frame_number));
    wire::store_le<uint32_t>(header + kIndexOffset, index);
    wire::store_le<uint32_t>(header + 8, static_cast<uint32_t>(payload_size_of(index)));
    wire::store_le<uint32_t>(header + 12, kDatagramsPerFrame);
    if (index == 0) {
        wire::store_le<uint64_t>(header + kTimestampOffset, job.timestamp);
        wire::store_le<uint16_t>(header + 24, static_cast<uint16_t>(kFrameWidth));
        wire::store_le<uint16_t>(header + 26, static_cast<uint16_t>(kFrameHeight));
        wire::store_le<uint32_t>(header + 28, job.exposure_ms);
    }
}

// Points pieces at the header and the pixel bytes of datagram `index`; returns their count.
// The first datagram's first pixels are the frame stamp.
size_t gather(uint32_t index, uint8_t* header, const uint8_t* stamp, const uint8_t* pixels,
              platform::Piece* iov) {
    iov[0] = platform::piece_of(header, header_size_of(index));
    if (index == 0) {
        iov[1] = platform::piece_of(stamp, kStampBytes);
        iov[2] = platform::piece_of(pixels + kStampBytes, kFirstPayload - kStampBytes);
        return 3;
    }
    iov[1] = platform::piece_of(pixels + frame_offset_of(index), payload_size_of(index));
    return 2;
}

size_t datagram_size(uint32_t index) {
    return header_size_of(index) + payload_size_of(index);
}

// Cuts a gathered datagram to `length` bytes; returns the pieces still used.
size_t truncate_iov(platform::Piece* iov, size_t count, size_t length) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (length == 0) break;
        platform::shorten_piece(iov[i], std::min(platform::piece_length(iov[i]), length));
        length -= platform::piece_length(iov[i]);
        kept = i + 1;
    }
    return kept;
}

void pause_unless_aborted(unsigned milliseconds, const std::atomic<bool>& abort) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!abort.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A refused message as datagrams: a segmented one carries several of at most one segment's
// size each.
void note_refusal(SendFailureLog& log, int error, const platform::BatchMessage& message) {
    const size_t bytes = platform::message_bytes(message);
    if (!platform::is_segmented(message) || bytes == 0) {
        log.note(error, bytes);
        return;
    }
    log.note(error, std::min(bytes, kMiddleDatagramSize),
             (bytes + kMiddleDatagramSize - 1) / kMiddleDatagramSize);
}

std::vector<uint8_t> index_flags(const std::vector<uint32_t>& indices) {
    std::vector<uint8_t> flags(kDatagramsPerFrame, 0);
    for (const uint32_t index : indices) {
        if (index < kDatagramsPerFrame) flags[index] = 1;
    }
    return flags;
}

}  // namespace

std::vector<PlannedDatagram> plan_datagrams(const StreamFaults& faults, uint64_t frame_number) {
    const auto dropped = index_flags(faults.drop);
    const auto doubled = index_flags(faults.duplicate);
    std::mt19937_64 random(faults.seed ^ (frame_number * 0x9E3779B97F4A7C15ull));
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const uint32_t end =
        std::min(faults.vanish_at.value_or(kDatagramsPerFrame), kDatagramsPerFrame);
    std::vector<PlannedDatagram> camera;
    camera.reserve(kDatagramsPerFrame + faults.duplicate.size());
    for (uint32_t i = 0; i < end; ++i) {
        const bool lost = share(random) < faults.drop_fraction;
        if (dropped[i] || lost) continue;
        PlannedDatagram datagram{i, SIZE_MAX, faults.from_stranger, false, 0};
        for (const auto& [index, length] : faults.truncate) {
            if (index == i) datagram.length = length;
        }
        if (faults.pause_before == i) datagram.pause_before_ms = faults.pause_ms;
        camera.push_back(datagram);
        if (doubled[i]) camera.push_back(datagram);
    }
    for (const uint32_t index : faults.swap_with_next) {
        const auto it = std::find_if(camera.begin(), camera.end(),
                                     [index](const auto& d) { return d.index == index; });
        if (it != camera.end() && it + 1 != camera.end()) std::iter_swap(it, it + 1);
    }
    if (!faults.stranger_flood) return camera;
    std::vector<PlannedDatagram> plan;
    plan.reserve(camera.size() * 2);
    for (const auto& datagram : camera) {
        plan.push_back(datagram);
        if (datagram.index < kLastIndex) {
            plan.push_back({datagram.index + 1, SIZE_MAX, true, true, 0});
        }
    }
    return plan;
}

int PixelSender::open(const sockaddr_in& camera, const sockaddr_in* stranger) {
    close();
    int status = socket_.open();
    if (status == 0) status = socket_.bind(camera);
    if (status == 0 && stranger != nullptr) {
        status = stranger_.open();
        if (status == 0) status = stranger_.bind(*stranger);
    }
    if (status != 0) {
        close();
        return status;
    }
    platform::enlarge_send_buffer(socket_, kSendBuffer);
    segmentation_ = platform::offers_segmentation(socket_);
    return 0;
}

void PixelSender::close() {
    socket_.close();
    stranger_.close();
}

int PixelSender::send_datagram(const void* bytes, size_t length, bool from_stranger) {
    platform::UdpSocket& socket = from_stranger ? stranger_ : socket_;
    if (!socket.valid()) return -ENOTCONN;
    const int status = socket.send_to(bytes, length, destination_);
    if (status < 0) failures_->note(-status, length);
    return status;
}

FrameOutcome PixelSender::send_frame(const FrameJob& job, const StreamFaults* faults,
                                     const std::atomic<bool>& abort) {
    if (faults == nullptr) return send_intact(job, abort);
    const auto plan = plan_datagrams(*faults, job.frame_number);
    const FrameOutcome outcome = send_planned(job, plan, abort);
    return outcome == FrameOutcome::Complete ? FrameOutcome::Faulted : outcome;
}

size_t PixelSender::send_messages(platform::UdpSocket& socket, platform::BatchMessage* messages,
                                  size_t count, bool& segmentation_failed) {
    size_t done = 0;
    int busy = 0;
    while (done < count) {
        const platform::BatchResult result =
            platform::send_batch(socket, messages + done, count - done);
        if (result.sent > 0) {
            done += result.sent;
            continue;
        }
        if (result.failure == platform::BatchFailure::Interrupted) continue;
        if (result.failure == platform::BatchFailure::Busy && ++busy < kBusyRetries) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        if (platform::is_segmented(messages[done]) &&
            result.failure == platform::BatchFailure::SegmentationRefused) {
            segmentation_failed = true;
            return done;
        }
        // A camera does not stop streaming because a datagram could not leave: drop it.
        note_refusal(*failures_, result.error, messages[done]);
        ++done;
        busy = 0;
    }
    return done;
}

FrameOutcome PixelSender::send_intact(const FrameJob& job, const std::atomic<bool>& abort) {
    uint8_t stamp[kStampBytes];
    stamp_bytes(job.frame_number, stamp);
    const uint8_t* pixels = job.pixels->wait_for(0);
    std::array<Header, kMaxDatagramsPerCall> headers;
    std::array<platform::Piece, kMaxDatagramsPerCall * 3> iovs;
    std::array<platform::BatchMessage, kUnpacedMessages> messages;
    std::array<platform::SegmentControl, kUnpacedMessages> controls;
    const size_t per_call = pacer_.paced() ? kPacedMessages : kUnpacedMessages;
    pacer_.begin();
    uint32_t next = 0;
    while (next < kDatagramsPerFrame) {
        const size_t per_message = segmentation_ ? kSegments : 1;
        size_t message_count = 0, datagram_count = 0, iov_count = 0, wire = 0;
        uint32_t index = next;
        while (message_count < per_call && index < kDatagramsPerFrame) {
            platform::BatchMessage& message = messages[message_count];
            platform::address_message(message, destination_, &iovs[iov_count], 0);
            size_t segments = 0;
            while (segments < per_message && index < kDatagramsPerFrame) {
                uint8_t* header = headers[datagram_count++].bytes;
                write_header(header, index, job);
                const size_t used = gather(index, header, stamp, pixels, &iovs[iov_count]);
                iov_count += used;
                platform::add_pieces(message, used);
                wire += datagram_size(index) + kWireOverhead;
                ++segments;
                ++index;
            }
            if (segments > 1) {
                platform::mark_segmented(message, controls[message_count],
                                         static_cast<uint16_t>(kMiddleDatagramSize));
            }
            ++message_count;
        }
        job.pixels->wait_for(index < kDatagramsPerFrame ? frame_offset_of(index) : kFrameBytes);
        if (!pacer_.acquire(wire, abort)) return FrameOutcome::Interrupted;
        bool segmentation_failed = false;
        const size_t sent =
            send_messages(socket_, messages.data(), message_count, segmentation_failed);
        for (size_t m = 0; m < sent; ++m) {
            // Each message carries per_message datagrams but the frame's last one.
            next = static_cast<uint32_t>(std::min<size_t>(next + per_message, kDatagramsPerFrame));
        }
        // The kernel refused offload (a device without it): go on one datagram per message.
        if (segmentation_failed) segmentation_ = false;
    }
    return FrameOutcome::Complete;
}

FrameOutcome PixelSender::send_planned(const FrameJob& job,
                                       const std::vector<PlannedDatagram>& plan,
                                       const std::atomic<bool>& abort) {
    uint8_t stamp[kStampBytes];
    stamp_bytes(job.frame_number, stamp);
    // Faults send datagrams out of order and from elsewhere in the frame: the whole of it first.
    const uint8_t* pixels = job.pixels->wait_for(kFrameBytes);
    std::array<Header, kPlannedBatch> headers;
    std::array<platform::Piece, kPlannedBatch * 3> iovs;
    std::array<platform::BatchMessage, kPlannedBatch> messages;
    pacer_.begin();
    size_t next = 0;
    while (next < plan.size()) {
        if (plan[next].pause_before_ms > 0) {
            pause_unless_aborted(plan[next].pause_before_ms, abort);
            // A link that stood idle carries no more than its rate afterwards: the pause earns
            // no burst beyond the pacer's short credit.
            pacer_.begin();
        }
        const bool stranger = plan[next].from_stranger;
        size_t count = 0, iov_count = 0, wire = 0;
        while (count < kPlannedBatch && next + count < plan.size()) {
            const PlannedDatagram& datagram = plan[next + count];
            if (count > 0 && (datagram.from_stranger != stranger || datagram.pause_before_ms))
                break;
            uint8_t* header = headers[count].bytes;
            write_header(header, datagram.index, job);
            // Foreign pixel bytes: another datagram's, so a host that takes them is caught.
            const uint8_t* source = pixels;
            if (datagram.foreign_pixels) {
                source = datagram.index < kLastIndex / 2 ? pixels + kForeignShift
                                                         : pixels - kForeignShift;
            }
            const size_t gathered = gather(datagram.index, header, stamp, source, &iovs[iov_count]);
            const size_t full = datagram_size(datagram.index);
            const size_t length = std::min(datagram.length, full);
            const size_t used = truncate_iov(&iovs[iov_count], gathered, length);
            platform::address_message(messages[count], destination_, &iovs[iov_count], used);
            iov_count += gathered;
            wire += length + kWireOverhead;
            ++count;
        }
        if (!pacer_.acquire(wire, abort)) return FrameOutcome::Interrupted;
        // Without a stranger socket the stranger's datagrams are simply not sent.
        bool ignored = false;
        if (!stranger) send_messages(socket_, messages.data(), count, ignored);
        if (stranger && stranger_.valid())
            send_messages(stranger_, messages.data(), count, ignored);
        next += count;
    }
    return abort.load() ? FrameOutcome::Interrupted : FrameOutcome::Complete;
}

}  // namespace lunvex::sim
