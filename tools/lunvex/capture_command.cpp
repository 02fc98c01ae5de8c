#include "capture_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "camera_target.hpp"
#include "capture_publisher.hpp"
#include "capture_session.hpp"
#include "interrupts.hpp"
#include "report.hpp"
#include "timed_start.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Time enough for the sessions' threads to reach the timed start once the check has passed.
constexpr int64_t kStartMarginUs = 250'000;

std::string progress_text(const std::vector<std::unique_ptr<CaptureSession>>& sessions,
                          Clock::time_point began) {
    uint64_t written = 0, broken = 0, skipped = 0, bytes = 0;
    int64_t wanted = 0;
    for (const auto& session : sessions) {
        written += session->counts().written.load();
        bytes += session->counts().bytes_written.load();
        broken += session->broken();
        skipped += session->skipped_now();
        wanted += session->frames_wanted();
    }
    const double seconds =
        std::max(1e-3, std::chrono::duration<double>(Clock::now() - began).count());
    const double rate = static_cast<double>(written) / seconds;
    char text[256];
    char left[32] = "";
    if (wanted > 0 && rate > 0 && static_cast<uint64_t>(wanted) > written) {
        std::snprintf(left, sizeof left, ", %.0f s left",
                      static_cast<double>(static_cast<uint64_t>(wanted) - written) / rate);
    }
    std::snprintf(
        text, sizeof text, "%llu%s frames, %.1f fps, %.0f MB/s, %llu broken, %llu skipped%s",
        static_cast<unsigned long long>(written),
        wanted > 0 ? (" of " + std::to_string(wanted)).c_str() : "", rate,
        static_cast<double>(bytes) / seconds / 1e6, static_cast<unsigned long long>(broken),
        static_cast<unsigned long long>(skipped), left);
    return text;
}

std::string camera_list(const std::vector<std::unique_ptr<CaptureSession>>& sessions) {
    std::string list;
    for (const auto& session : sessions) {
        if (!list.empty()) list += " and ";
        list += session->camera_ip();
    }
    return list;
}

// The cameras named, with what is known of their host addresses. Serial numbers are resolved
// one after the other before any session connects: discoveries side by side would probe the
// same cameras at once, and a camera connected once cannot be probed again.
int resolve_cameras(const CaptureOptions& options, std::vector<Target>& targets) {
    for (const std::string& text : options.cameras) {
        Target target;
        if (const int code = resolve_target(*parse_camera_name(text), options.host_ip, target);
            code != kExitOk) {
            return code;
        }
        targets.push_back(target);
    }
    return kExitOk;
}

// Connects every session, side by side where they start from different host addresses (the
// connects take five seconds each), one after another where they start from the same one:
// each connection takes the host's ports on its address, and a camera found to expect another
// address moves there and frees them.
std::vector<char> prepare_sessions(const std::vector<std::unique_ptr<CaptureSession>>& sessions,
                                   const std::vector<Target>& targets) {
    std::map<std::string, std::vector<size_t>> by_host;
    for (size_t i = 0; i < targets.size(); ++i) by_host[first_host(targets[i])].push_back(i);
    std::vector<char> ready(sessions.size(), 0);
    std::vector<std::thread> preparing;
    for (const auto& [host, indices] : by_host) {
        preparing.emplace_back([&, list = indices] {
            for (const size_t i : list) ready[i] = sessions[i]->prepare() ? 1 : 0;
        });
    }
    for (std::thread& thread : preparing) thread.join();
    return ready;
}

}  // namespace

int run_capture(CaptureOptions& options) {
    options.began_us = host_clock_us();
    if (const auto problem = check_options(options, options.began_us)) {
        print_error(*problem);
        return kExitUsage;
    }
    if (!options.exposure_note.empty()) print_error("note: " + options.exposure_note);
    catch_interrupts();
    Output output(options.json, ::isatty(STDOUT_FILENO) == 1);
    std::vector<Target> targets;
    if (const int code = resolve_cameras(options, targets); code != kExitOk) return code;
    std::vector<std::unique_ptr<CaptureSession>> sessions;
    // Declared after the sessions, so that it ends first: its last records take their counts.
    CapturePublisher::Targets published;
    for (const Target& target : targets)
        published.emplace_back(target.camera_ip, first_host(target));
    CapturePublisher publisher(options, published);
    for (const Target& target : targets) {
        sessions.push_back(
            std::make_unique<CaptureSession>(options, target, output, interrupt_flag()));
    }
    const std::vector<char> ready = prepare_sessions(sessions, targets);
    if (interrupt_flag().load()) {
        print_error("interrupted before the capture began; no frame was taken");
        return kExitInterrupted;
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (ready[i] == 0) return sessions[i]->exit_code();
    }
    publisher.attach(sessions);
    // Every camera or none: a start that some would take too late is sent to none of them.
    if (options.mode == Mode::Timed) {
        if (const auto problem =
                timed_start_too_close(options.at, options.start_time_us, host_clock_us(),
                                      options.began_us, kStartMarginUs, camera_list(sessions))) {
            print_error(*problem);
            return kExitUsage;
        }
    }
    const Clock::time_point began = Clock::now();
    for (auto& session : sessions) session->start();
    if (output.progress()) {
        for (;;) {
            bool running = false;
            for (const auto& session : sessions) running = running || session->acquiring();
            output.progress_line(progress_text(sessions, began));
            if (!running) break;
            std::this_thread::sleep_for(kProgressEvery);
        }
    }
    for (auto& session : sessions) session->join();
    publisher.finish();
    if (output.progress()) output.progress_line(progress_text(sessions, began));
    int code = kExitOk;
    bool lost = false;
    for (const auto& session : sessions) {
        output.line(options.json ? JsonObject()
                                       .add("event", "summary")
                                       .add_raw("counts", session->summary_json())
                                       .str()
                                 : session->summary_line());
        if (code == kExitOk) code = session->exit_code();
        lost = lost || session->broken() > 0 || session->skipped_now() > 0 || session->missed() > 0;
    }
    if (interrupt_flag().load()) return kExitInterrupted;
    if (code == kExitOk && lost) return kExitFramesLost;
    return code;
}

}  // namespace lunvex::tool
