// lunvex-camsim: simulated cameras on this machine, until a request to stop or "quit".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "camsim_options.hpp"
#include "error_text.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "operator_console.hpp"
#include "operator_loop.hpp"
#include "platform/linux_errno.hpp"
#include "send_failure_text.hpp"

namespace {

using lunvex::camsim::CamsimOptions;
using lunvex::camsim::OperatorConsole;
using lunvex::camsim::OperatorLoop;
using lunvex::camsim::SendFailureWatch;
using lunvex::sim::CameraSimulator;
namespace linux_errno = lunvex::platform::linux_errno;

// `status` is the platform layer's, a negated Linux errno value on every system.
std::string start_problem(const std::string& address, int status) {
    // The sign is turned back for error_text, which is given the positive errno value; the two
    // comparisons below negate the constants instead. A hint follows for the two failures that
    // another choice of address can mend.
    std::string text =
        "cannot start the camera on " + address + ": " + lunvex::camsim::error_text(-status);
    if (status == -linux_errno::kEADDRNOTAVAIL)
        text += " (the address must be one of this machine's; any 127.x.y.z is)";
    if (status == -linux_errno::kEADDRINUSE) text += " (another camera already serves it)";
    return text;
}

// Each watch belongs to the camera of the same index, so both vectors must have the same length
// and order. An empty string from check() means there is nothing to print.
void warn_of_send_failures(const std::vector<std::unique_ptr<CameraSimulator>>& cameras,
                           std::vector<SendFailureWatch>& watches) {
    for (size_t i = 0; i < cameras.size(); ++i) {
        const std::string warning =
            watches[i].check(cameras[i]->send_failures(), cameras[i]->camera_ip());
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    }
}

int serve(const CamsimOptions& options) {
    // Declared before the console, whose interruption lambda holds a reference to it: locals are
    // destroyed in reverse order, so the loop outlives that reference.
    OperatorLoop loop;
    // The socket is opened before the first camera is created, so a path that cannot be used ends
    // the program with 1 and no camera has started.
    if (!options.control_path.empty()) {
        const std::string problem = loop.open_control(options.control_path);
        if (!problem.empty()) {
            std::fprintf(stderr, "lunvex-camsim: --control: %s\n", problem.c_str());
            return 1;
        }
    }
    // Held by unique_ptr so that the raw pointers collected for the console stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<CameraSimulator>> cameras;
    std::vector<CameraSimulator*> pointers;
    std::vector<lunvex::sim::FaultPlan> plans;
    const auto setups = lunvex::camsim::camera_setups(options);
    for (const auto& setup : setups) {
        cameras.push_back(std::make_unique<CameraSimulator>(setup.config));
        cameras.back()->set_fault_plan(setup.faults);
        const int status = cameras.back()->start();
        // One camera that fails ends the whole run; returning destroys the ones started before it.
        if (status != 0) {
            std::fprintf(stderr, "lunvex-camsim: %s\n",
                         start_problem(setup.config.camera_ip, status).c_str());
            return 1;
        }
        pointers.push_back(cameras.back().get());
        plans.push_back(setup.faults);
    }
    OperatorConsole console(pointers, plans);
    // A request to stop ends a long "frame" command early; the loop then takes it and ends.
    console.set_interruption([&loop] { return loop.stop_requested(); });
    for (size_t i = 0; i < setups.size(); ++i) {
        if (setups[i].mute_ms) console.mute(i, *setups[i].mute_ms, setups[i].unplug);
    }
    for (const auto& camera : cameras) {
        std::printf("lunvex-camsim ready camera=%s host=%s\n", camera->camera_ip().c_str(),
                    camera->host_ip().c_str());
    }
    // Output to a pipe or file is buffered in full, so without the flush a program waiting for the
    // ready lines might not see them while the loop runs.
    std::fflush(stdout);
    std::vector<SendFailureWatch> watches(cameras.size());
    loop.run(console, options.console, [&] { warn_of_send_failures(cameras, watches); });
    for (const auto& camera : cameras) camera->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    lunvex::camsim::hold_standard_streams();
    const auto parsed = lunvex::camsim::parse_options(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "lunvex-camsim: %s\n(lunvex-camsim --help lists the options)\n",
                     parsed.error.c_str());
        return 2;
    }
    const CamsimOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(lunvex::camsim::help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lunvex-camsim %s\n", LUNVEX_CAMSIM_VERSION);
        return 0;
    }
    // parse_options has refused --send without --control, so the path is not empty here. This
    // branch starts no camera of its own.
    if (!options.send.empty())
        return lunvex::camsim::send_control_commands(options.control_path, options.send);
    return serve(options);
}
