#include "doctor_command.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "host_checks.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr const char* kFactoryCamera = "10.0.0.2";

const char* verdict_text(Verdict v) {
    return v == Verdict::Pass ? "ok" : (v == Verdict::Warn ? "warn" : "FAIL");
}

bool failed(const std::vector<Check>& checks, const std::string& name) {
    for (const Check& c : checks) {
        if (c.name == name && c.verdict == Verdict::Fail) return true;
    }
    return false;
}

// A short fast-mode stream: what arrives, what breaks, what the kernel drops.
Check stream_test(lunvex_camera* camera, double seconds, const std::vector<Check>& host) {
    Check c{"stream", Verdict::Pass, "", ""};
    lunvex_stream_statistics before{}, after{};
    int32_t status = lunvex_camera_get_stream_statistics(camera, &before);
    if (status == 0) status = lunvex_camera_set_exposure(camera, 2, 0.001, 0);
    if (status == 0) status = lunvex_camera_start_exposure(camera);
    if (status != 0) {
        return {"stream", Verdict::Fail, status_message("the stream could not be started", status),
                ""};
    }
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    lunvex_camera_get_stream_statistics(camera, &after);
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    lunvex_camera_stop_exposure(camera);
    const uint64_t frames = after.frames_completed - before.frames_completed;
    const uint64_t broken = after.frames_broken - before.frames_broken;
    const uint64_t dropped = after.datagrams_dropped - before.datagrams_dropped;
    const uint64_t datagrams = after.datagrams_received - before.datagrams_received;
    char text[200];
    std::snprintf(text, sizeof text,
                  "%.1f frames/s, %llu broken, %llu datagrams dropped by the kernel",
                  static_cast<double>(frames) / spent, static_cast<unsigned long long>(broken),
                  static_cast<unsigned long long>(dropped));
    c.detail = text;
    if (frames == 0 && datagrams == 0) {
        c.verdict = Verdict::Fail;
        if (failed(host, "MTU")) {
            c.detail =
                "datagrams too large for the path: none arrived, and the adapter's MTU is "
                "below the camera's datagrams";
            c.fix = "see the MTU check";
        } else {
            c.detail =
                "nothing arrives: the camera answers commands, but no pixel datagram "
                "reached the library (a firewall rule or filter may drop UDP to port 2138)";
            c.fix = "nft list ruleset; iptables -S";
        }
    } else if (frames == 0 || broken > frames || dropped > 0) {
        c.verdict = frames == 0 ? Verdict::Fail : Verdict::Warn;
        c.fix = dropped > 0 ? "sysctl -w net.core.rmem_max=1073741824" : "";
    }
    return c;
}

}  // namespace

CLI::App* add_doctor(CLI::App& app, DoctorOptions& o, const std::string& footer) {
    CLI::App* doctor = app.add_subcommand(
        "doctor",
        "Check the host for what the camera needs (adapter, speed, MTU, receive buffer, GRO, "
        "reverse-path filter, subnet, processor 2, memory, setup folder) and, with a camera, "
        "that it answers and streams; each failed check prints the command that fixes it. "
        "Exit status 5 when something blocks line rate");
    add_camera_options(*doctor, o.camera, o.host_ip, false,
                       "Camera address or serial number (default: the host alone, towards "
                       "10.0.0.2)");
    doctor->add_option("--stream-seconds", o.stream_s, "Length of the stream test, 0.5 to 60")
        ->capture_default_str();
    doctor->add_flag("--json", o.json, "A JSON object instead of text");
    doctor->footer(footer);
    return doctor;
}

int run_doctor(const DoctorOptions& o) {
    if (!(o.stream_s >= 0.5 && o.stream_s <= 60)) {
        print_error("--stream-seconds must be 0.5 to 60");
        return kExitUsage;
    }
    std::string camera_ip = kFactoryCamera;
    std::string host_ip = o.host_ip;
    std::optional<CameraName> name;
    if (!o.camera.empty()) {
        name = parse_camera_name(o.camera);
        camera_ip = name->camera_ip;
        if (name->serial) {
            if (const int code = resolve_serial(*name, camera_ip, host_ip); code != kExitOk) {
                return code;
            }
        }
    }
    if (host_ip.empty()) host_ip = host_address_towards(camera_ip);
    std::vector<Check> checks = host_checks(camera_ip, host_ip, 1);
    if (name && !host_ip.empty()) {
        Handle handle(lunvex_camera_create());
        const int32_t status =
            handle ? lunvex_camera_connect(handle.get(), camera_ip.c_str(), host_ip.c_str())
                   : LUNVEX_ENOMEM;
        if (status != 0) {
            checks.push_back(
                {"camera", Verdict::Fail,
                 status_message(camera_ip + " does not answer from " + host_ip, status),
                 "lunvex discover"});
        } else {
            lunvex_version_info versions{};
            const int32_t read = lunvex_camera_get_firmware_version(handle.get(), &versions);
            checks.push_back(read == 0 ? Check{"camera", Verdict::Pass,
                                               camera_ip + " answers: firmware " +
                                                   firmware_text(versions) + ", FPGA " +
                                                   fpga_text(versions),
                                               ""}
                                       : Check{"camera", Verdict::Fail,
                                               status_message("version read failed", read), ""});
            if (read == 0) checks.push_back(stream_test(handle.get(), o.stream_s, checks));
        }
    }
    bool blocking = false;
    std::string list = "[";
    for (const Check& c : checks) {
        blocking = blocking || c.verdict == Verdict::Fail;
        if (o.json) {
            if (list.size() > 1) list += ", ";
            list += JsonObject()
                        .add("check", c.name)
                        .add("verdict", c.verdict == Verdict::Pass
                                            ? "pass"
                                            : (c.verdict == Verdict::Warn ? "warn" : "fail"))
                        .add("detail", c.detail)
                        .add("fix", c.fix)
                        .str();
            continue;
        }
        std::printf("%-4s  %-20s %s\n", verdict_text(c.verdict), c.name.c_str(), c.detail.c_str());
        if (c.verdict != Verdict::Pass && !c.fix.empty()) {
            std::printf("      %-20s fix: %s\n", "", c.fix.c_str());
        }
    }
    if (o.json) {
        std::printf("%s\n", JsonObject()
                                .add("camera_ip", camera_ip)
                                .add("host_ip", host_ip)
                                .add_raw("checks", list + "]")
                                .add("blocking", blocking)
                                .str()
                                .c_str());
    } else {
        std::printf("%s\n", blocking ? "something blocks line rate (see FAIL above)"
                                     : "nothing blocks line rate");
    }
    return blocking ? kExitHostNotReady : kExitOk;
}

}  // namespace lunvex::tool
