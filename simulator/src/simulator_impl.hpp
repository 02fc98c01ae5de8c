// The inside of CameraSimulator. Lock order, where two are held: sockets_mutex before
// send_mutex; core_mutex, control_mutex, record_mutex and frames_mutex are only ever held alone.
#pragma once

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "camera_clock.hpp"
#include "camera_core.hpp"
#include "exposure_engine.hpp"
#include "frame_composer.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "pixel_sender.hpp"
#include "platform/event.hpp"
#include "platform/thread_safety.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/commands.hpp"
#include "send_failure_log.hpp"

namespace lunvex::sim {

struct DelayedReply {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
    sockaddr_in peer{};
};

// The addresses the camera serves with; they change only at a reboot.
struct Addressing {
    sockaddr_in camera_command{};
    sockaddr_in camera_pixel{};
    sockaddr_in host_pixel{};
    sockaddr_in host_command{};  // where unsolicited command datagrams go before any request
};

Addressing addressing_for(const std::string& camera, const std::string& host);
std::string text_of(const sockaddr_in& endpoint);

struct CameraSimulator::Impl {
    explicit Impl(SimulatorConfig cfg);

    // --- lifecycle (camera_simulator.cpp) ---
    int open_sockets();  // binds the addressing's camera endpoints; 0 or -errno
    void close_sockets();
    void announce();

    // --- command service (command_service.cpp) ---
    void command_loop();
    void serve(const uint8_t* datagram, size_t length, const sockaddr_in& requester);
    void record(const protocol::ParsedRequest& parsed, const uint8_t* datagram, size_t length,
                const sockaddr_in& requester);
    std::optional<CommandRule> match_rule(const protocol::ParsedRequest& parsed);
    CommandResult carry_out(const protocol::ParsedRequest& parsed);
    void deliver(std::vector<uint8_t> reply, const sockaddr_in& peer, const CommandRule* rule);
    void send_due_replies();
    int send_command_bytes(const std::vector<uint8_t>& bytes, const sockaddr_in& peer,
                           bool from_stranger);
    void act(const CommandResult& result);
    // Once the command thread runs, only it replaces the command socket (at a reboot), so its
    // own reads need no lock; every other thread takes sockets_mutex.
    platform::UdpSocket& loop_command_socket() LUNVEX_NO_THREAD_SAFETY_ANALYSIS {
        return command_socket;
    }
    // Waits on the wake-up event; false when the simulator is stopping.
    bool idle_for(std::chrono::milliseconds duration);

    // --- reboot (reboot.cpp) ---
    void reboot();
    bool rebind_until(std::chrono::steady_clock::time_point deadline);

    // --- frames (camera_simulator.cpp) ---
    std::optional<SentFrame> transmit_frame(uint64_t timestamp, uint32_t exposure_ms);
    std::optional<StreamFaults> take_stream_faults();

    double now_s() const;
    uint32_t current_exposure_ms() const;
    // The camera's state for a frame exposed for `exposure_ms`, as it is now.
    SensorState sensor_state(uint32_t exposure_ms);

    const SimulatorConfig config;
    const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    std::optional<sockaddr_in> stranger;

    CameraClock clock;
    mutable platform::Mutex core_mutex;
    CameraCore core LUNVEX_GUARDED_BY(core_mutex);

    mutable platform::Mutex sockets_mutex;
    Addressing addressing LUNVEX_GUARDED_BY(sockets_mutex);
    platform::UdpSocket command_socket LUNVEX_GUARDED_BY(sockets_mutex);
    platform::UdpSocket stranger_command LUNVEX_GUARDED_BY(sockets_mutex);
    std::optional<sockaddr_in> last_requester LUNVEX_GUARDED_BY(sockets_mutex);

    SendFailureLog send_failures;  // before the sender, which notes into it
    platform::Mutex send_mutex LUNVEX_ACQUIRED_AFTER(sockets_mutex);
    PixelSender sender LUNVEX_GUARDED_BY(send_mutex);
    uint64_t next_frame LUNVEX_GUARDED_BY(send_mutex) = 0;
    // Used by whoever holds send_mutex; it locks for itself.
    FrameComposer composer;
    std::atomic<bool> abort_stream{false};

    ExposureEngine engine;

    std::thread command_thread;
    std::atomic<bool> running{false};
    platform::AutoResetEvent wake;
    std::vector<DelayedReply> delayed;  // the command thread's own

    mutable platform::Mutex record_mutex;
    mutable platform::ConditionVariable recorded;
    std::vector<RecordedRequest> records LUNVEX_GUARDED_BY(record_mutex);
    // Requests per (group, command), so that a test waiting for a count does not scan a
    // log of hundreds of thousands of requests at every arrival while the camera waits for the
    // same lock. Keyed by protocol::command_key.
    std::unordered_map<uint32_t, size_t> record_counts LUNVEX_GUARDED_BY(record_mutex);

    platform::Mutex control_mutex;
    ReplyHook hook LUNVEX_GUARDED_BY(control_mutex);
    bool silent LUNVEX_GUARDED_BY(control_mutex) = false;
    bool unplugged LUNVEX_GUARDED_BY(control_mutex) = false;
    FaultPlan plan LUNVEX_GUARDED_BY(control_mutex);
    std::vector<unsigned> rule_matches LUNVEX_GUARDED_BY(control_mutex);  // one per plan rule
    unsigned stream_frames_seen LUNVEX_GUARDED_BY(control_mutex) = 0;

    mutable platform::Mutex frames_mutex;
    mutable platform::ConditionVariable frames_changed;
    std::vector<SentFrame> frames LUNVEX_GUARDED_BY(frames_mutex);
    unsigned reboots LUNVEX_GUARDED_BY(frames_mutex) = 0;
    std::atomic<bool> up{false};
};

}  // namespace lunvex::sim
