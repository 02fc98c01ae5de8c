// The camera's side of the pixel channel: frames as 14,916 datagrams from camera:2137 to
// host:2138. Datagrams are gathered piece by piece straight from the rendered frame (only
// the headers and the frame stamp live elsewhere), many per system call and, where the
// kernel offers it, several per message through UDP segmentation offload (datagram_sends.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_composer.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/fault_plan.hpp"
#include "pacer.hpp"
#include "platform/datagram_sends.hpp"
#include "platform/udp_socket.hpp"
#include "send_failure_log.hpp"

namespace lunvex::sim {

struct FrameJob {
    uint64_t frame_number = 0;
    uint64_t timestamp = 0;
    uint32_t exposure_ms = 0;
    FrameComposer* pixels = nullptr;  // rendering the frame's pixel bytes
};

// One datagram of a faulted frame, in sending order.
struct PlannedDatagram {
    uint32_t index = 0;
    size_t length = SIZE_MAX;  // bytes sent; SIZE_MAX: the whole datagram
    bool from_stranger = false;
    bool foreign_pixels = false;  // pixel bytes that do not belong at this index
    unsigned pause_before_ms = 0;
};

// The sending order of a frame under the given faults.
// The random share of losses is drawn from the plan's seed and the frame number.
std::vector<PlannedDatagram> plan_datagrams(const StreamFaults& faults, uint64_t frame_number);

class PixelSender {
public:
    PixelSender(double link_gbps, SendFailureLog& failures)
        : pacer_(link_gbps), failures_(&failures) {}

    // Binds camera:2137 (and stranger:any when given). 0 or a negated errno.
    int open(const sockaddr_in& camera, const sockaddr_in* stranger);
    void close();
    bool is_open() const { return socket_.valid(); }
    void set_destination(const sockaddr_in& host) { destination_ = host; }
    bool has_stranger() const { return stranger_.valid(); }

    // Sends a frame, paced. Complete, Faulted (when `faults` is given) or Interrupted when
    // `abort` was raised before its end.
    FrameOutcome send_frame(const FrameJob& job, const StreamFaults* faults,
                            const std::atomic<bool>& abort);
    int send_datagram(const void* bytes, size_t length, bool from_stranger);
    bool uses_segmentation() const { return segmentation_; }

private:
    FrameOutcome send_intact(const FrameJob& job, const std::atomic<bool>& abort);
    FrameOutcome send_planned(const FrameJob& job, const std::vector<PlannedDatagram>& plan,
                              const std::atomic<bool>& abort);
    // Sends the `count` messages on `socket`, retrying partial and busy sends and dropping a
    // message the kernel refuses. Stops early, with `segmentation_failed` set, when the kernel
    // refuses segmentation offload. Returns the messages done.
    size_t send_messages(platform::UdpSocket& socket, platform::BatchMessage* messages,
                         size_t count, bool& segmentation_failed);

    platform::UdpSocket socket_;
    platform::UdpSocket stranger_;
    sockaddr_in destination_{};
    Pacer pacer_;
    SendFailureLog* failures_;
    bool segmentation_ = false;
};

}  // namespace lunvex::sim
