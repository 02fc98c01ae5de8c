// Scripted answers and recorded request payloads on top of the simulator: for tests that check
// the bytes a command carried, or that make the camera answer a command in a chosen way.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "protocol/command_frame.hpp"

namespace lunvex::test {

using Bytes = std::vector<uint8_t>;

// Payloads of the recorded requests (group, command), oldest first.
inline std::vector<Bytes> recorded_payloads(const sim::CameraSimulator& camera, uint16_t group,
                                            uint8_t command) {
    std::vector<Bytes> found;
    for (const sim::RecordedRequest& request : camera.requests()) {
        if (request.group == group && request.command == command) found.push_back(request.payload);
    }
    return found;
}

// While it lives, a scripted command is answered with the given payload and first status byte
// instead of the camera's own reply, and the simulator does not carry it out.
class ScriptedReplies {
public:
    struct Answer {
        Bytes payload;
        uint8_t status1 = 0;
    };

    explicit ScriptedReplies(sim::CameraSimulator& camera) : camera_(camera) {
        camera_.set_reply_hook(
            [this](const protocol::ParsedRequest& request) { return answer_for(request); });
    }
    ~ScriptedReplies() { camera_.set_reply_hook({}); }
    ScriptedReplies(const ScriptedReplies&) = delete;
    ScriptedReplies& operator=(const ScriptedReplies&) = delete;

    void set(uint16_t group, uint8_t command, Answer answer) {
        const std::lock_guard<std::mutex> guard(lock_);
        answers_[{group, command}] = std::move(answer);
    }
    void clear(uint16_t group, uint8_t command) {
        const std::lock_guard<std::mutex> guard(lock_);
        answers_.erase({group, command});
    }

private:
    std::optional<Bytes> answer_for(const protocol::ParsedRequest& request) {
        const std::lock_guard<std::mutex> guard(lock_);
        const auto found = answers_.find({request.group, request.command});
        if (found == answers_.end()) return std::nullopt;
        const Answer& answer = found->second;
        return protocol::build_reply(request.sequence, request.group, request.command,
                                     answer.status1, 0, answer.payload.data(),
                                     answer.payload.size());
    }

    sim::CameraSimulator& camera_;
    std::mutex lock_;  // the hook runs on the simulator's command thread
    std::map<std::pair<uint16_t, uint8_t>, Answer> answers_;
};

}  // namespace lunvex::test
