/*
 * Counts a paced pixel stream by receiving each datagram into one buffer and tallying its frame
 * number and index. One frame is open at a time: a datagram with a different number closes it and
 * opens the next. The socket must be bound before "ready" is printed, because the benchmark starts
 * sending on that line.
 */
#include "bare_receiver.hpp"

#include <cstdio>
#include <vector>

#include "platform/udp_socket.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"

namespace lunvex::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReceiveBuffer = 256 << 20;

// Datagrams per frame number, kept for the frames still arriving; a frame is complete when
// each of its datagrams has come once.
class FrameTally {
public:
    void add(uint32_t frame, uint32_t index) {
        if (index >= protocol::kDatagramsPerFrame) return;
        // Without started_, a first frame numbered 0 would match the initial current_ and index
        // the still empty seen_.
        if (!started_ || frame != current_) {
            close_current();
            current_ = frame;
            started_ = true;
            seen_.assign(protocol::kDatagramsPerFrame, 0);
            distinct_ = 0;
        }
        // A repeated datagram raises its own slot but not distinct_, so duplicates cannot hide a
        // gap.
        if (seen_[index]++ == 0) ++distinct_;
    }
    void close_current() {
        if (!started_) return;
        ++count_.frames_seen;
        if (distinct_ == protocol::kDatagramsPerFrame) ++count_.frames_complete;
        started_ = false;
    }
    StreamCount& count() { return count_; }

private:
    StreamCount count_;
    bool started_ = false;
    uint32_t current_ = 0;
    std::vector<uint8_t> seen_;
    uint32_t distinct_ = 0;
};

}  // namespace

StreamCount count_bare_stream(const char* host_ip, unsigned frames, std::chrono::milliseconds quiet,
                              std::chrono::seconds longest) {
    platform::UdpSocket socket;
    const auto local = platform::ipv4_endpoint(host_ip, protocol::kPixelHostPort);
    if (!local || socket.open() != 0 || socket.bind(*local) != 0) return {};
    socket.request_receive_buffer(kReceiveBuffer);
    socket.set_receive_timeout_ms(static_cast<int>(quiet.count()));
    std::puts("ready");
    // Stdout may be a pipe, where an unflushed line would leave the sender waiting.
    std::fflush(stdout);

    std::vector<uint8_t> buffer(65536);
    FrameTally tally;
    const auto deadline = Clock::now() + longest;
    Clock::time_point first, last;
    while (Clock::now() < deadline && tally.count().frames_seen < frames) {
        sockaddr_in sender{};
        const long length = socket.receive_from(buffer.data(), buffer.size(), sender);
        if (length < 0) {
            if (tally.count().datagrams > 0) break;  // quiet after the stream: it is over
            continue;
        }
        if (length < 8) continue;
        last = Clock::now();
        if (tally.count().datagrams++ == 0) first = last;
        tally.add(wire::load_le<uint32_t>(buffer.data()),
                  wire::load_le<uint32_t>(buffer.data() + protocol::kIndexOffset));
    }
    // No later number closes the last frame: with 20 sent, frames_seen stays at 19 until the quiet
    // timeout ends the loop and this call makes it 20.
    tally.close_current();
    StreamCount count = tally.count();
    count.seconds = std::chrono::duration<double>(last - first).count();
    return count;
}

}  // namespace lunvex::bench
