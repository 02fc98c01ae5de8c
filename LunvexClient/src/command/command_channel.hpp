// The command channel of one connection: the socket bound to host:2139, the camera's endpoint,
// the reply receiver thread and the transaction.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/event.hpp"
#include "platform/thread_safety.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/command_frame.hpp"

namespace lunvex {

// Storage of the calling operation that receives a validated reply: the payload stays valid
// after the transaction, whatever other transactions run on the handle meanwhile.
struct Reply {
    std::array<uint8_t, protocol::kReplyBufferSize> bytes{};
    const uint8_t* payload = nullptr;
    size_t length = 0;
};

class CommandChannel {
public:
    CommandChannel() = default;
    ~CommandChannel() { stop(); }
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Creates the socket, binds it to host_ip:2139 (-22 for a bad text) and records
    // camera_ip:2140 (-22 for a bad text). Socket errors, here and in a transaction's send, as
    // platform::interface_status reports them.
    int open(const char* camera_ip, const char* host_ip);
    // Creates the reply event and starts the receiver; -22 when the thread cannot be started.
    int start_receiver();
    // Clears the run flag and wakes the receiver by shutting the socket down.
    void request_stop();
    // Joins the receiver and closes the socket and the event. Idempotent.
    void stop();

    // One transaction. `connected` is the handle's connection flag, tested again once the
    // sequence number is taken. With await_reply clear, `reply` may be null.
    int32_t transact(const std::atomic<int32_t>& connected, uint16_t group, uint8_t command,
                     const uint8_t* payload, size_t payload_length, bool await_reply, Reply* reply)
        LUNVEX_EXCLUDES(transaction_lock_, reply_lock_);

private:
    void receive_loop() LUNVEX_EXCLUDES(reply_lock_);
    // Waits for the datagram to judge as the reply, passing over one that carries the
    // superseded sequence number, and copies it to `target`; 0, -138 after the reply wait,
    // -120 when the wait fails.
    int32_t await_reply_datagram(Reply& target, size_t& received) LUNVEX_REQUIRES(transaction_lock_)
        LUNVEX_EXCLUDES(reply_lock_);

    platform::UdpSocket socket_;
    sockaddr_in camera_{};
    std::thread receiver_;
    std::atomic<bool> receiver_running_{false};

    // Held from taking a sequence number to the reply's verdict.
    platform::Mutex transaction_lock_;
    uint8_t sequence_ LUNVEX_GUARDED_BY(transaction_lock_) = 0;
    // The request of a transaction that ended on a reply to an earlier request: its own reply
    // is still to come and must not be taken by a later transaction as if it were a late one.
    // Kept until that reply is passed over or the sequence number comes round again.
    std::optional<uint8_t> superseded_ LUNVEX_GUARDED_BY(transaction_lock_);

    // The receiver's latest datagram. Taken after transaction_lock_ when both are held.
    platform::Mutex reply_lock_ LUNVEX_ACQUIRED_AFTER(transaction_lock_);
    std::array<uint8_t, protocol::kReplyBufferSize> reply_buffer_ LUNVEX_GUARDED_BY(reply_lock_){};
    size_t reply_length_ LUNVEX_GUARDED_BY(reply_lock_) = 0;
    platform::AutoResetEvent reply_event_;
};

}  // namespace lunvex
