// The operator's commands, from a terminal or a control socket alike: each line is checked
// and answered, and a refused line changes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/fault_plan.hpp"

namespace lunvex::camsim {

struct Answer {
    std::string text;  // one or more lines, each ending in a line feed
    bool ok = true;    // false: the line was refused and nothing changed
    bool quit = false;
};

class OperatorConsole {
public:
    // The cameras stay the caller's; the first is selected. `plans` are those the cameras
    // started with, one each.
    OperatorConsole(std::vector<sim::CameraSimulator*> cameras, std::vector<sim::FaultPlan> plans);
    // Asked between frames of a long "frame" command: true ends it early (a signal came).
    void set_interruption(std::function<bool()> interrupted) {
        interrupted_ = std::move(interrupted);
    }

    Answer run(const std::string& line);
    // Silences camera `index` (from 0) for `ms`, as the fault "mute" does; `unplug` stops its
    // pixel stream as well, as the fault "unplug" does.
    void mute(size_t index, unsigned ms, bool unplug = false);
    size_t camera_count() const { return cameras_.size(); }
    // Ends silences whose time is up; the time until the next one ends, if any.
    std::optional<std::chrono::milliseconds> tick();

private:
    sim::CameraSimulator& camera() { return *cameras_[selected_]; }
    Answer status();
    Answer alarm(const std::string& word);
    Answer ambient(const std::string& text);
    Answer frames(const std::string& text);
    Answer fault(const std::string& text);
    Answer faults();
    Answer select(const std::string& text);

    std::vector<sim::CameraSimulator*> cameras_;
    std::vector<sim::FaultPlan> plans_;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> muted_until_;
    size_t selected_ = 0;
    std::function<bool()> interrupted_;
};

// The commands, for --help and the console's help.
extern const char* const kConsoleHelp;

// The status lines of one camera.
std::string status_text(const sim::CameraStatus& status, const sim::FaultPlan& plan);

}  // namespace lunvex::camsim
