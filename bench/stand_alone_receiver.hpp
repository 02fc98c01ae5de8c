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

#include "bench_probe.hpp"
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
};

const char* kind_name(ReceiverKind kind);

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

private:
    void run();
    void run_bare();
    void run_naive();
    void run_batch();
    void note(uint64_t datagrams);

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
    std::thread thread_;
};

}  // namespace lunvex::bench
