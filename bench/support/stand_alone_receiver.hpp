// Receivers that stand alone on host:2138, pinned and prioritised like the library's pixel
// thread, each counting complete in-order frames and datagrams: the bare baseline (recvmmsg
// into reused buffers, data thrown away), the naive one (one recvfrom per datagram into a
// 9000-byte buffer, then a copy to the datagram's place in the slot) and the library's own
// batch receive path with each of its levers set apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_probe.hpp"
#include "platform/event.hpp"
#include "platform/udp_socket.hpp"

namespace lunvex::bench {

enum class ReceiverKind {
    Bare,       // recvmmsg, discard
    Naive,      // recvfrom and memcpy
    Scatter,    // the library's batch: each datagram's payload received in place
    Coalesced,  // the library's batch on a UDP_GRO socket: whole runs received in place
};

constexpr unsigned kLibraryPause = ~0u;

struct ReceiverSetup {
    ReceiverKind kind = ReceiverKind::Bare;
    unsigned batch = 64;        // messages per recvmmsg
    bool force_buffer = true;   // a 1 GiB receive buffer beyond net.core.rmem_max
    bool resident_ring = true;  // the ring advised to huge pages and populated beforehand
    // The batch's pause after a receive that drained the socket; kLibraryPause: the library's
    // choice for the receive buffer the kernel granted.
    unsigned pause_us = 0;
    bool aligned_places = true;  // the slots shifted so that payloads start on cache lines
    // A waiter thread on the application's processor takes the frame-ready event as an
    // application would; the bare receiver then signals one at each frame's end.
    bool waiter = false;
};

// When each frame was complete in the receiver and when the waiter's wait returned for it, in
// order, as steady-clock counts.
struct FrameTimes {
    std::vector<int64_t> complete, returned;
};

const char* kind_name(ReceiverKind kind);

// Steady-clock counts recorded by one thread and read by another: an entry is published by
// the count's release store. Holds the first 4096.
class TimeLog {
public:
    void record();
    std::vector<int64_t> recorded() const;

private:
    std::vector<int64_t> times_ = std::vector<int64_t>(4096);
    std::atomic<size_t> count_{0};
};

class StandAloneReceiver {
public:
    // Binds host:2138 at once; a `held` receiver leaves the socket alone until release().
    StandAloneReceiver(const std::string& host, const std::string& camera, ReceiverSetup setup,
                       bool held);
    ~StandAloneReceiver();
    StandAloneReceiver(const StandAloneReceiver&) = delete;
    StandAloneReceiver& operator=(const StandAloneReceiver&) = delete;

    bool ready() const { return tid_.load() > 0; }
    void release() { held_.store(false); }
    pid_t tid() const { return tid_.load(); }
    uint64_t datagrams() const { return datagrams_.load(std::memory_order_relaxed); }
    uint64_t frames() const { return frames_.load(std::memory_order_relaxed); }
    // When the newest datagram was taken.
    Clock::time_point last_receipt() const;
    // The frames timed so far (the first 4096 of the receiver's life).
    FrameTimes frame_times() const;

private:
    void run();
    void run_bare();
    void run_naive();
    void run_batch();
    void note(uint64_t datagrams);
    void frame_complete();
    void wait_for_frames();

    ReceiverSetup setup_;
    int granted_ = 0;  // the receive buffer
    sockaddr_in camera_{};
    platform::UdpSocket socket_;
    std::atomic<bool> running_{true};
    std::atomic<bool> held_;
    std::atomic<pid_t> tid_{0};
    std::atomic<uint64_t> datagrams_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<int64_t> last_ns_{0};
    platform::AutoResetEvent frame_ready_;
    TimeLog complete_, returned_;  // by the receiver and by the waiter
    std::thread thread_, waiter_;
};

}  // namespace lunvex::bench
