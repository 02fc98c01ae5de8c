#include "capture_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "camera_target.hpp"
#include "capture_session.hpp"
#include "interrupts.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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

// Camera addresses and host addresses for the cameras named. Serial numbers are resolved one
// after the other before any session connects: discoveries side by side would probe the same
// cameras at once, and a camera connected once cannot be probed again.
int resolve_cameras(const CaptureOptions& options,
                    std::vector<std::pair<std::string, std::string>>& targets) {
    for (const std::string& text : options.cameras) {
        const CameraName name = *parse_camera_name(text);
        std::string camera_ip = name.camera_ip;
        std::string host_ip = options.host_ip;
        if (name.serial) {
            if (const int code = resolve_serial(name, camera_ip, host_ip); code != kExitOk) {
                return code;
            }
        }
        targets.emplace_back(camera_ip, host_ip);
    }
    return kExitOk;
}

}  // namespace

int run_capture(CaptureOptions& options) {
    if (const auto problem = check_options(options, now_us())) {
        print_error(*problem);
        return kExitUsage;
    }
    catch_interrupts();
    Output output(options.json, ::isatty(STDOUT_FILENO) == 1);
    std::vector<std::pair<std::string, std::string>> targets;
    if (const int code = resolve_cameras(options, targets); code != kExitOk) return code;
    std::vector<std::unique_ptr<CaptureSession>> sessions;
    for (const auto& [camera, host] : targets) {
        sessions.push_back(
            std::make_unique<CaptureSession>(options, camera, host, output, interrupt_flag()));
    }
    // The connects take five seconds each: side by side, several cameras cost no more.
    std::vector<char> ready(sessions.size(), 0);
    {
        std::vector<std::thread> preparing;
        for (size_t i = 0; i < sessions.size(); ++i) {
            preparing.emplace_back([&, i] { ready[i] = sessions[i]->prepare() ? 1 : 0; });
        }
        for (std::thread& thread : preparing) thread.join();
    }
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (ready[i] == 0) return sessions[i]->exit_code();
    }
    if (interrupt_flag().load()) return kExitInterrupted;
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
        lost = lost || session->broken() > 0 || session->skipped_now() > 0;
    }
    if (interrupt_flag().load()) return kExitInterrupted;
    if (code == kExitOk && lost) return kExitFramesLost;
    return code;
}

}  // namespace lunvex::tool
