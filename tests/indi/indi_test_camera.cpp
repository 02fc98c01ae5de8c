// A simulated camera for the INDI driver's tests that also tells what it was asked: the
// test drives the driver through INDI's tools and asks this camera, on standard input, what
// reached it. Answers one line per command on standard output:
//   setpoints      "setpoints N: a b c" - the set points of every cooling switch-on, in order
//   config         "config speed=S ms=M gain_flag=F gain=G black=B" - the exposure settings
//   frames         "frames N last=F" - frames sent and the newest one's number
//   stops          "stops N" - exposure stops received
//   alarm WORD     sets the alarm word; "alarm set"
//   dark | light   stops or resumes answering the command channel; "dark" or "light"
//   trigger        fires the armed electrical trigger; "trigger fired" or "trigger not armed"
//   lose-last      the next frame goes without its last datagram; "lose-last"
//   unplug MS      the link gone for MS ms: no reply, no pixel datagram; "unplugged", then
//                  "plugged in" once it is back
//   off            the camera switched off (nothing answers); "off"
//   on [SERIAL]    a camera switched on afresh, with its factory settings (another serial
//                  number if given); "on serial=N". Other commands answer "off" meanwhile.
// Ends on end of input or "quit".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "lunvex_sim/camera_simulator.hpp"

namespace {

using lunvex::sim::CameraSimulator;

template <typename Bytes>
unsigned le(const Bytes& bytes, size_t at, size_t count) {
    unsigned value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

void report_setpoints(const CameraSimulator& camera) {
    std::ostringstream line;
    size_t count = 0;
    std::ostringstream values;
    for (const auto& request : camera.requests()) {
        if (request.group != 6 || request.command != 1 || request.payload.size() < 4) continue;
        values << ' ' << static_cast<int16_t>(le(request.payload, 0, 2));
        ++count;
    }
    std::printf("setpoints %zu:%s\n", count, values.str().c_str());
}

void report_config(const CameraSimulator& camera) {
    const auto bytes = camera.exposure_config();
    std::printf("config speed=%u ms=%u gain_flag=%u gain=%u black=%u\n", bytes[11], le(bytes, 0, 4),
                bytes[10], le(bytes, 8, 2), le(bytes, 6, 2));
}

// Plugs the link in again after a time; at most one unplugging at a time, ended before the
// camera it acts on goes.
class Unplugging {
public:
    ~Unplugging() { finish(); }
    void begin(CameraSimulator& camera, unsigned ms) {
        finish();
        camera.set_silent(true);
        camera.set_unplugged(true);
        thread_ = std::thread([unplugged = &camera, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            unplugged->set_unplugged(false);
            unplugged->set_silent(false);
            std::printf("plugged in\n");
        });
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

std::unique_ptr<CameraSimulator> started(const lunvex::sim::SimulatorConfig& config) {
    auto camera = std::make_unique<CameraSimulator>(config);
    if (const int status = camera->start(); status != 0) {
        std::fprintf(stderr, "indi_test_camera: cannot start: %s\n", std::strerror(-status));
        return nullptr;
    }
    return camera;
}

// "off" ends the camera; "on [SERIAL]" starts a fresh one. False when it cannot start.
bool switch_power(bool on, std::istringstream& words, lunvex::sim::SimulatorConfig& config,
                  std::unique_ptr<CameraSimulator>& owner, Unplugging& unplugging) {
    unplugging.finish();
    owner.reset();
    if (!on) {
        std::printf("off\n");
        return true;
    }
    unsigned long long serial = config.serial_number;
    if (!(words >> serial)) serial = config.serial_number;
    config.serial_number = serial;
    owner = started(config);
    if (!owner) return false;
    std::printf("on serial=%llu\n", serial);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    lunvex::sim::SimulatorConfig config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--camera-ip") {
            config.camera_ip = argv[i + 1];
        } else if (option == "--host-ip") {
            config.host_ip = argv[i + 1];
        } else if (option == "--cooling-rate") {
            config.cooling_rate_c_per_s = std::strtod(argv[i + 1], nullptr);
        } else {
            std::fprintf(stderr, "indi_test_camera: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::unique_ptr<CameraSimulator> owner = started(config);
    if (!owner) return 1;
    Unplugging unplugging;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("test camera ready camera=%s\n", config.camera_ip.c_str());
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "off" || command == "on") {
            if (!switch_power(command == "on", words, config, owner, unplugging)) return 1;
            continue;
        }
        if (command == "quit") break;
        if (!owner) {
            std::printf("off\n");
            continue;
        }
        CameraSimulator& camera = *owner;
        if (command == "setpoints") {
            report_setpoints(camera);
        } else if (command == "config") {
            report_config(camera);
        } else if (command == "frames") {
            const auto sent = camera.sent_frames();
            std::printf(
                "frames %zu last=%llu\n", sent.size(),
                sent.empty() ? 0ULL : static_cast<unsigned long long>(sent.back().frame_number));
        } else if (command == "stops") {
            std::printf("stops %zu\n", camera.request_count(4, 1));
        } else if (command == "alarm") {
            std::string word;
            words >> word;
            camera.set_alarms(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 0)));
            std::printf("alarm set\n");
        } else if (command == "dark" || command == "light") {
            camera.set_silent(command == "dark");
            std::printf("%s\n", command.c_str());
        } else if (command == "trigger") {
            std::printf("trigger %s\n", camera.fire_trigger() ? "fired" : "not armed");
        } else if (command == "lose-last") {
            lunvex::sim::FaultPlan plan;
            plan.stream.drop = {14915};
            camera.set_fault_plan(plan);
            std::printf("lose-last\n");
        } else if (command == "unplug") {
            unsigned ms = 0;
            words >> ms;
            unplugging.begin(camera, ms);
            std::printf("unplugged\n");
        } else {
            std::printf("unknown command %s\n", command.c_str());
        }
    }
    unplugging.finish();
    if (owner) owner->stop();
    return 0;
}
