/*
 * Checks a host, and a camera when one is named, for what stands in the way of the stream, and
 * turns the findings into a report and an exit code. run_doctor settles the camera, the host
 * address and the address the frames are expected at, collects the host's checks and lets
 * camera_checks append to the same list. That order matters, because stream_test looks up the
 * host's findings by name to explain what it measured. The list is printed once it is complete,
 * and a single Fail in it decides the exit code.
 */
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

// Used when no camera is named. The help text in add_doctor spells out the same two addresses, so
// they have to change together.
constexpr const char* kFactoryCamera = "10.0.0.2";
constexpr const char* kFactoryHost = "10.0.0.3";

// For the text report only; run_doctor spells the JSON verdicts itself, as pass, warn and fail.
const char* verdict_text(Verdict v) {
    return v == Verdict::Pass ? "ok" : (v == Verdict::Warn ? "warn" : "FAIL");
}

// The name must match the one in the list letter for letter. A name that is not there gives false,
// just like a check with another verdict.
bool verdict_is(const std::vector<Check>& checks, const std::string& name, Verdict verdict) {
    for (const Check& c : checks) {
        if (c.name == name && c.verdict == verdict) return true;
    }
    return false;
}

bool failed(const std::vector<Check>& checks, const std::string& name) {
    return verdict_is(checks, name, Verdict::Fail);
}

bool warned(const std::vector<Check>& checks, const std::string& name) {
    return verdict_is(checks, name, Verdict::Warn);
}

// A short fast-mode stream: what arrives, what breaks, what the kernel drops.
Check stream_test(lunvex_camera* camera, double seconds, const std::vector<Check>& host) {
    Check c{"stream", Verdict::Pass, "", ""};
    lunvex_stream_statistics before{}, after{};
    // The counters are read before and after and only the differences are used, so earlier streams
    // on this connection do not show. The chain stops at the first failing call, whose status is
    // the one reported.
    int32_t status = lunvex_camera_get_stream_statistics(camera, &before);
    if (status == 0) status = lunvex_camera_set_exposure(camera, LUNVEX_SPEED_FAST, 0.001, 0);
    if (status == 0) status = lunvex_camera_start_exposure(camera);
    if (status != 0) {
        return {"stream", Verdict::Fail, status_message("the stream could not be started", status),
                ""};
    }
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Read while the stream still runs, so that whatever stopping it does to the counters stays
    // out of the figures.
    lunvex_camera_get_stream_statistics(camera, &after);
    // The time really spent, since sleep_for may overshoot: 300 frames in 3.0 s give 100.0
    // frames/s.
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
    // Without a single datagram the rate says nothing, so a likely cause replaces it. A failed MTU
    // check goes before the firewall, because it is already a finding and not a guess.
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
        // A larger rmem_max helps only where the receive buffer is what it limits.
        const bool buffer_short = failed(host, "receive buffer") || warned(host, "receive buffer");
        c.fix = dropped > 0 && buffer_short ? "sysctl -w net.core.rmem_max=1073741824" : "";
    }
    return c;
}

// Where the camera sends its frames, against the address connected from.
Check host_address_check(const std::string& camera_ip, const Connection& connection) {
    // Needs connection.camera, which camera_checks has tested before it calls this.
    const std::string& stored = connection.camera->stored_host_ip;
    if (connection.choice.problem.empty()) {
        return {"host address", Verdict::Pass,
                camera_ip + " sends its frames to " + stored + " (" + adapter_of(stored) + ")", ""};
    }
    return {"host address", Verdict::Fail, connection.choice.problem, connection.choice.fix};
}

// The camera's checks: it answers, where it sends, and (when that is here) its stream.
void camera_checks(const Target& target, const Connection& connection, double stream_s,
                   std::vector<Check>& checks) {
    // Each early return skips the checks that depend on the one that failed; the Fail it leaves in
    // the list is enough to make the report blocking.
    if (!connection.camera) {
        checks.push_back(
            {"camera", Verdict::Fail,
             status_message(target.camera_ip + " does not answer from " + connection.from,
                            connection.status),
             "lunvex discover"});
        return;
    }
    lunvex_camera* handle = connection.camera->handle.get();
    lunvex_version_info versions{};
    const int32_t read = lunvex_camera_get_firmware_version(handle, &versions);
    if (read != 0) {
        checks.push_back(
            {"camera", Verdict::Fail, status_message("version read failed", read), ""});
        return;
    }
    checks.push_back({"camera", Verdict::Pass,
                      target.camera_ip + " answers: firmware " + firmware_text(versions) +
                          ", FPGA " + fpga_text(versions),
                      ""});
    checks.push_back(host_address_check(target.camera_ip, connection));
    if (checks.back().verdict == Verdict::Fail) return;  // no frame would arrive here
    // stream_test has returned before push_back changes the list, so it can read that same list by
    // reference.
    checks.push_back(stream_test(handle, stream_s, checks));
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
                       "Camera address or serial number, optionally @HOST (default: the host "
                       "alone, towards 10.0.0.2 sending to 10.0.0.3)");
    doctor->add_option("--stream-seconds", o.stream_s, "Length of the stream test, 0.5 to 60")
        ->capture_default_str();
    doctor->add_flag("--json", o.json, "A JSON object instead of text");
    doctor->footer(footer);
    return doctor;
}

int run_doctor(const DoctorOptions& o) {
    // Written as a negation so that NaN is refused as well.
    if (!(o.stream_s >= 0.5 && o.stream_s <= 60)) {
        print_error("--stream-seconds must be 0.5 to 60");
        return kExitUsage;
    }
    Target target;
    Connection connection;
    std::string host_ip, expected;
    if (o.camera.empty()) {
        // The factory camera sends to 10.0.0.3.
        target.camera_ip = kFactoryCamera;
        expected = o.host_ip.empty() ? kFactoryHost : o.host_ip;
        // The expected address is used when adapter_of finds an adapter for it. If not,
        // host_address_towards supplies one, while `expected` still tells host_checks where the
        // frames are to go.
        host_ip = adapter_of(expected).empty() ? host_address_towards(kFactoryCamera) : expected;
    } else {
        // A camera that cannot be resolved ends the command here, with no report at all.
        if (const int code = resolve_target(*parse_camera_name(o.camera), o.host_ip, target);
            code != kExitOk) {
            return code;
        }
        // Kept where no frame would arrive: the camera still answers, and says where it sends.
        connection = connect_target(target, Purpose::Commands, false);
        // An open connection tells the addresses in use. Otherwise those of the attempt and of the
        // target serve, so that the host is still checked when the camera is silent.
        host_ip = connection.camera ? connection.camera->host_ip : connection.from;
        expected = connection.camera ? connection.camera->stored_host_ip : target.stored_host;
    }
    const std::string camera_ip = target.camera_ip;
    std::vector<Check> checks = host_checks(camera_ip, host_ip, expected, 1);
    // With no host address the report consists of the host's checks alone.
    if (!o.camera.empty() && !host_ip.empty()) {
        camera_checks(target, connection, o.stream_s, checks);
    }
    bool blocking = false;
    JsonList list;
    for (const Check& c : checks) {
        // Only a Fail blocks; a list with nothing worse than warnings ends in kExitOk.
        blocking = blocking || c.verdict == Verdict::Fail;
        if (o.json) {
            list.add(JsonObject()
                         .add("check", c.name)
                         .add("verdict", c.verdict == Verdict::Pass
                                             ? "pass"
                                             : (c.verdict == Verdict::Warn ? "warn" : "fail"))
                         .add("detail", c.detail)
                         .add("fix", c.fix));
            continue;
        }
        std::printf("%-4s  %-20s %s\n", verdict_text(c.verdict), c.name.c_str(), c.detail.c_str());
        // The text leaves out an empty fix, whereas JSON carries the field for each check.
        if (c.verdict != Verdict::Pass && !c.fix.empty()) {
            std::printf("      %-20s fix: %s\n", "", c.fix.c_str());
        }
    }
    if (o.json) {
        std::printf("%s\n", JsonObject()
                                .add("camera_ip", camera_ip)
                                .add("host_ip", host_ip)
                                .add("checks", list)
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
