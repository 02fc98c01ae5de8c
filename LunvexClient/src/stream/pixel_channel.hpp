// The pixel-data channel of one connection: its socket, the 16-slot frame ring, the receiver
// thread that reassembles frames into the ring, and the two events that announce them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "LunvexClientExtensions.h"

namespace lunvex {

class PixelChannel {
public:
    PixelChannel();
    ~PixelChannel();  // stop()
    PixelChannel(const PixelChannel&) = delete;
    PixelChannel& operator=(const PixelChannel&) = delete;

    // Creates the socket with its receive options, binds it to host_ip:2138, records the
    // camera's address. The socket error (platform::interface_status) when it cannot be created;
    // -22 for an address text that is not dotted IPv4 or a failed bind (the socket is closed
    // again).
    int open(const char* camera_ip, const char* host_ip);
    // Allocates the 16 frame buffers; -12 with nothing left allocated when memory runs out.
    int allocate_ring();
    // Creates both events, resets the published pair and starts the receiver (-22 when the
    // thread cannot be started).
    int start_receiver();
    // Makes the ring's pages resident without changing a byte, so that no page fault lands in
    // the stream. Called during the connect's pause, which `deadline` ends: pages not reached
    // by then fault in with the first frames. The receiver may already be writing.
    void make_ring_resident(std::chrono::steady_clock::time_point deadline);
    // Stops and joins the receiver, frees the ring, closes the events and the socket. Applies
    // to whatever exists, so it also takes down a channel that was set up only in part.
    void stop();

    // The frame wait: 0 with `info` written, -105 for a broken frame, -138 on time-out,
    // -5 when the wait fails.
    int wait_for_frame(uint32_t timeout_ms, lunvex_frame_info& info);
    // The buffer of a slot: -22 outside 0 to 15, -2 when the slot has no buffer.
    int frame_data(int32_t slot, uint16_t** data, size_t* size) const;
    // The receiver's counts since the channel opened; read without a lock.
    void statistics(lunvex_stream_statistics& out) const;
    // A slot's state as one record: -22 outside 0 to 15.
    int slot_state(int32_t slot, lunvex_slot_state& out) const;

    // The receive buffer the system granted the socket at open, in bytes (0 before).
    int receive_buffer_bytes() const;
    // Datagrams the system dropped on the socket for want of room since it opened, as of the
    // receiver's latest batch; 0 where the system keeps no count. Safe from any thread.
    uint32_t system_drops() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lunvex
