// The command port: every datagram is recorded, then answered as the camera would, unless
// the test's hook or fault plan says otherwise.
#include <algorithm>
#include <cerrno>

#include "platform/clock.hpp"
#include "platform/datagram_wait.hpp"
#include "platform/thread.hpp"
#include "protocol/byte_order.hpp"
#include "simulator_impl.hpp"

namespace lunvex::sim {
namespace {

constexpr size_t kReceiveCapacity = 65536;
constexpr int kDatagramsPerWake = 64;
constexpr uint8_t kNoiseMarker = 0x55;  // not 2: a host must drop it

struct ReplyParts {
    uint8_t sequence = 0;
    uint16_t group = 0;
    uint8_t command = 0;
    uint8_t status1 = 0;
    uint8_t status2 = 0;
    std::vector<uint8_t> payload;

    std::vector<uint8_t> build() const {
        return protocol::build_reply(sequence, group, command, status1, status2, payload.data(),
                                     payload.size());
    }
};

bool rule_selects(const CommandRule& rule, const protocol::ParsedRequest& parsed) {
    return (!rule.group || *rule.group == parsed.group) &&
           (!rule.command || *rule.command == parsed.command);
}

// The reply as the rule distorts it; the datagram stays well formed with its own check value.
void distort(ReplyParts& parts, const CommandRule& rule) {
    switch (rule.fault) {
        case CommandFault::WrongSequence:
            ++parts.sequence;
            break;
        case CommandFault::WrongGroup:
            ++parts.group;
            break;
        case CommandFault::WrongCommand:
            ++parts.command;
            break;
        case CommandFault::StatusBytes:
            parts.status1 = rule.status1;
            parts.status2 = rule.status2;
            break;
        case CommandFault::ShortPayload:
            parts.payload.resize(std::min(parts.payload.size(), rule.payload_length));
            break;
        default:
            break;
    }
}

}  // namespace

bool CameraSimulator::Impl::idle_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (running) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        platform::wait_for_events(wake, nullptr, static_cast<unsigned>(left.count()));
    }
    return false;
}

void CameraSimulator::Impl::command_loop() {
    platform::name_current_thread("camsim-command");
    std::vector<uint8_t> buffer(kReceiveCapacity);
    while (running) {
        int timeout_ms = -1;
        if (!delayed.empty()) {
            const auto first =
                std::min_element(delayed.begin(), delayed.end(),
                                 [](const auto& a, const auto& b) { return a.due < b.due; });
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                first->due - std::chrono::steady_clock::now());
            timeout_ms = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        platform::UdpSocket& socket = loop_command_socket();
        const platform::Readiness readiness =
            platform::wait_for_datagram_or_wake(socket, wake, timeout_ms);
        if (!running) break;
        send_due_replies();
        if (!readiness.datagram) continue;
        for (int i = 0; i < kDatagramsPerWake && socket.valid(); ++i) {
            sockaddr_in requester{};
            const long received =
                socket.receive_from(buffer.data(), buffer.size(), requester, {.no_wait = true});
            if (received < 0) break;
            serve(buffer.data(), static_cast<size_t>(received), requester);
        }
    }
}

void CameraSimulator::Impl::record(const protocol::ParsedRequest& parsed, const uint8_t* datagram,
                                   size_t length, const sockaddr_in& requester) {
    RecordedRequest request;
    request.raw.assign(datagram, datagram + length);
    request.well_formed = parsed.ok;
    request.crc_ok = parsed.crc_ok;
    request.sequence = parsed.sequence;
    request.group = parsed.group;
    request.command = parsed.command;
    if (parsed.ok) request.payload.assign(parsed.payload, parsed.payload + parsed.payload_length);
    request.sender_ip = text_of(requester);
    request.sender_port = ntohs(requester.sin_port);
    request.arrival = std::chrono::steady_clock::now();
    request.arrival_unix_us = platform::unix_time_us();
    {
        const platform::MutexLock guard(record_mutex);
        ++record_counts[protocol::command_key(request.group, request.command)];
        records.push_back(std::move(request));
    }
    recorded.notify_all();
}

void CameraSimulator::Impl::serve(const uint8_t* datagram, size_t length,
                                  const sockaddr_in& requester) {
    const protocol::ParsedRequest parsed = protocol::parse_request(datagram, length);
    record(parsed, datagram, length, requester);
    {
        const platform::MutexLock guard(sockets_mutex);
        last_requester = requester;
    }
    ReplyHook hook_copy;
    {
        const platform::MutexLock guard(control_mutex);
        if (silent) return;
        hook_copy = hook;
    }
    // A camera drops what fails its check: a request with a wrong check value gets no reply.
    if (!parsed.ok || !parsed.crc_ok) return;
    if (hook_copy) {
        if (auto bytes = hook_copy(parsed)) {
            if (!bytes->empty()) send_command_bytes(*bytes, requester, false);
            return;
        }
    }
    const std::optional<CommandRule> fault = match_rule(parsed);
    CommandResult result;
    if (!fault || fault->apply) result = carry_out(parsed);
    // What the reply confirms has happened by the time it leaves: a host may fire the trigger
    // or read the exposure state right after it. Only a reboot, which has no reply, follows.
    if (result.action != Action::Reboot) act(result);
    if (result.reply) {
        ReplyParts parts{parsed.sequence, parsed.group,   parsed.command,
                         result.status1,  result.status2, std::move(result.payload)};
        if (fault) distort(parts, *fault);
        deliver(parts.build(), requester, fault ? &*fault : nullptr);
    }
    if (result.action == Action::Reboot) reboot();
}

std::optional<CommandRule> CameraSimulator::Impl::match_rule(
    const protocol::ParsedRequest& parsed) {
    const platform::MutexLock guard(control_mutex);
    std::optional<CommandRule> chosen;
    for (size_t i = 0; i < plan.commands.size(); ++i) {
        const CommandRule& rule = plan.commands[i];
        if (!rule_selects(rule, parsed)) continue;
        const unsigned seen = rule_matches[i]++;
        const bool active = seen >= rule.skip && (rule.count == 0 || seen - rule.skip < rule.count);
        // Every matching rule counts the request, so that each one's skip and count hold.
        if (active && !chosen) chosen = rule;
    }
    return chosen;
}

CommandResult CameraSimulator::Impl::carry_out(const protocol::ParsedRequest& parsed) {
    const uint8_t state = engine.state();
    const platform::MutexLock guard(core_mutex);
    return core.handle(parsed.group, parsed.command, parsed.payload, parsed.payload_length, state,
                       now_s());
}

void CameraSimulator::Impl::deliver(std::vector<uint8_t> reply, const sockaddr_in& peer,
                                    const CommandRule* rule) {
    if (rule == nullptr) {
        send_command_bytes(reply, peer, false);
        return;
    }
    switch (rule->fault) {
        case CommandFault::Silence:
            return;
        case CommandFault::LateReply:
            delayed.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(rule->delay_ms),
                 std::move(reply), peer});
            return;
        case CommandFault::FromStranger:
            send_command_bytes(reply, peer, true);
            return;
        case CommandFault::ExtraDatagrams:
            for (unsigned i = 0; i < rule->extra_count; ++i) {
                std::vector<uint8_t> noise(16, 0);
                noise[0] = kNoiseMarker;
                noise[1] = static_cast<uint8_t>(i);
                send_command_bytes(noise, peer, false);
            }
            send_command_bytes(reply, peer, false);
            return;
        default:
            send_command_bytes(reply, peer, false);
            return;
    }
}

void CameraSimulator::Impl::send_due_replies() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = delayed.begin(); it != delayed.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        send_command_bytes(it->bytes, it->peer, false);
        it = delayed.erase(it);
    }
}

int CameraSimulator::Impl::send_command_bytes(const std::vector<uint8_t>& bytes,
                                              const sockaddr_in& peer, bool from_stranger) {
    const platform::MutexLock guard(sockets_mutex);
    platform::UdpSocket& socket = from_stranger ? stranger_command : command_socket;
    if (!socket.valid()) return -ENOTCONN;
    const int status = socket.send_to(bytes.data(), bytes.size(), peer);
    if (status < 0) send_failures.note(-status, bytes.size());
    return status;
}

void CameraSimulator::Impl::act(const CommandResult& result) {
    switch (result.action) {
        case Action::Start:
            engine.start(result.settings);
            break;
        case Action::Stop:
            engine.stop();
            break;
        case Action::TimedStart:
            engine.timed_start(result.settings, result.start_time_us);
            break;
        case Action::Arm:
            engine.arm();
            break;
        case Action::Reboot:
        case Action::None:
            break;
    }
}

}  // namespace lunvex::sim
