// lunvex-camsim: one simulated camera on this machine, until SIGINT, SIGTERM or "quit".
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "lunvex_sim/camera_simulator.hpp"
#include "protocol/pixel_format.hpp"

namespace {

using lunvex::sim::CameraSimulator;
using lunvex::sim::SimulatorConfig;

const char* const kUsage =
    "usage: lunvex-camsim [--camera-ip A] [--host-ip A] [--stranger-ip A] [--rate-gbps R]\n"
    "                     [--unpaced] [--serial N] [--ambient C] [--cooling-rate C]\n"
    "                     [--reboot-ms MS] [--no-announce]\n";

const char* const kHelp =
    "commands: trigger | alarm <word> | ambient <celsius> | frame [count] | status | quit\n";

bool parse_options(int argc, char** argv, SimulatorConfig& config) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        const char* value = has_value ? argv[i + 1] : "";
        if (option == "--unpaced") {
            config.link_gbps = 0.0;
            continue;
        }
        if (option == "--no-announce") {
            config.announce_at_start = false;
            continue;
        }
        if (!has_value) return false;
        ++i;
        if (option == "--camera-ip")
            config.camera_ip = value;
        else if (option == "--host-ip")
            config.host_ip = value;
        else if (option == "--stranger-ip")
            config.stranger_ip = value;
        else if (option == "--rate-gbps")
            config.link_gbps = std::strtod(value, nullptr);
        else if (option == "--serial")
            config.serial_number = std::strtoull(value, nullptr, 0);
        else if (option == "--ambient")
            config.ambient_celsius = std::strtod(value, nullptr);
        else if (option == "--cooling-rate")
            config.cooling_rate_c_per_s = std::strtod(value, nullptr);
        else if (option == "--reboot-ms")
            config.reboot_ms = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else
            return false;
    }
    return config.link_gbps >= 0.0;
}

void send_frames(CameraSimulator& camera, unsigned count) {
    const auto begin = std::chrono::steady_clock::now();
    unsigned sent = 0;
    for (; sent < count; ++sent) {
        if (!camera.send_frame()) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double bits = 8.0 * static_cast<double>(lunvex::protocol::kFrameBytes) * sent;
    std::printf("sent %u frame(s) in %.3f s: %.2f Gbit/s of pixel data\n", sent, seconds,
                seconds > 0 ? bits / seconds / 1e9 : 0.0);
}

void print_status(const CameraSimulator& camera) {
    const auto thermal = camera.thermal();
    const auto exposure = camera.exposure_config();
    std::printf(
        "camera=%s host=%s up=%d reboots=%u frames=%zu temperature=%.2f power=%.1f "
        "exposure_state=%u\n",
        camera.camera_ip().c_str(), camera.host_ip().c_str(), camera.up() ? 1 : 0,
        camera.reboot_count(), camera.sent_frames().size(),
        static_cast<double>(thermal.temperature), static_cast<double>(thermal.power), exposure[12]);
}

// One operator line; false for "quit".
bool run_command(CameraSimulator& camera, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb.empty()) return true;
    if (verb == "quit" || verb == "exit") return false;
    if (verb == "trigger") {
        std::puts(camera.fire_trigger() ? "trigger fired" : "trigger not armed");
    } else if (verb == "alarm") {
        std::string word;
        words >> word;
        camera.set_alarms(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 0)));
        std::printf("alarm word 0x%08lx\n", std::strtoul(word.c_str(), nullptr, 0) & 0xFFFFFFFFul);
    } else if (verb == "ambient") {
        double celsius = 0;
        if (words >> celsius) camera.set_ambient(celsius);
    } else if (verb == "frame") {
        unsigned count = 1;
        words >> count;
        send_frames(camera, count);
    } else if (verb == "status") {
        print_status(camera);
    } else {
        std::fputs(kHelp, stdout);
    }
    std::fflush(stdout);
    return true;
}

// Reads operator lines and signals until one of them ends the run.
void operate(CameraSimulator& camera, int signals) {
    bool stdin_open = true;
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) return;
        if (fds[1].revents == 0) continue;
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At the end of the input the camera keeps running: it may well be started in the
        // background with nothing on its standard input.
        if (n <= 0) {
            stdin_open = false;
            continue;
        }
        pending.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!run_command(camera, line)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    SimulatorConfig config;
    if (!parse_options(argc, argv, config)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Signals are taken through a descriptor, before any thread exists to receive them.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);
    CameraSimulator camera(config);
    const int status = camera.start();
    if (status != 0) {
        std::fprintf(stderr, "lunvex-camsim: cannot start on %s: %s\n", config.camera_ip.c_str(),
                     std::strerror(-status));
        return 1;
    }
    std::printf("lunvex-camsim ready camera=%s host=%s\n", config.camera_ip.c_str(),
                config.host_ip.c_str());
    std::fflush(stdout);
    operate(camera, signals);
    camera.stop();
    ::close(signals);
    return 0;
}
