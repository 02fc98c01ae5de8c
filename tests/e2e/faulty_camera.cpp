// A simulated camera with one misbehaviour that lunvex-camsim has no switch for, so that the
// example programs' failure paths can be run end to end. Runs until SIGINT or SIGTERM.
//   --refuse G,C       answers command (G, C) with a failure status and does not carry it out
//   --frames N         streams N frames, then none: every later exposure stays dark
//   --firmware-error   reports an error once a firmware image has been received
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lunvex_sim/camera_simulator.hpp"

namespace {

using lunvex::sim::CameraSimulator;
using lunvex::sim::CommandFault;
using lunvex::sim::CommandRule;
using lunvex::sim::FaultPlan;
using lunvex::sim::SimulatorConfig;

bool parse(int argc, char** argv, SimulatorConfig& config, FaultPlan& plan) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--firmware-error") {
            plan.firmware.error_bit = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--camera-ip") {
            config.camera_ip = value;
        } else if (option == "--host-ip") {
            config.host_ip = value;
        } else if (option == "--ambient") {
            config.ambient_celsius = std::strtod(value, nullptr);
        } else if (option == "--refuse") {
            unsigned group = 0, command = 0;
            if (std::sscanf(value, "%u,%u", &group, &command) != 2) return false;
            CommandRule rule;
            rule.group = static_cast<uint16_t>(group);
            rule.command = static_cast<uint8_t>(command);
            rule.fault = CommandFault::StatusBytes;
            rule.apply = false;
            plan.commands.push_back(rule);
        } else if (option == "--frames") {
            plan.stream.skip_frames = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
            plan.stream.frames = 0;     // every frame after those
            plan.stream.vanish_at = 0;  // ends before its first datagram: nothing is sent
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SimulatorConfig config;
    FaultPlan plan;
    if (!parse(argc, argv, config, plan)) {
        std::fputs(
            "usage: e2e_faulty_camera [--camera-ip A] [--host-ip A] [--ambient C]\n"
            "       [--refuse G,C]... [--frames N] [--firmware-error]\n",
            stderr);
        return 2;
    }
    // Blocked before any thread exists, so that only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    CameraSimulator camera(config);
    camera.set_fault_plan(plan);
    const int status = camera.start();
    if (status != 0) {
        std::fprintf(stderr, "e2e_faulty_camera: cannot start on %s: %s\n",
                     config.camera_ip.c_str(), std::strerror(-status));
        return 1;
    }
    std::printf("faulty camera ready camera=%s host=%s\n", config.camera_ip.c_str(),
                config.host_ip.c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop_signals, &received);
    camera.stop();
    return 0;
}
