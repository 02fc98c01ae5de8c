#include "tool_turns.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include "LunvexClient.h"
#include "child_process.hpp"
#include "paired_turns.hpp"
#include "raw_writes.hpp"
#include "scratch_folder.hpp"
#include "tool_run.hpp"

namespace lunvex::bench {
namespace {

constexpr uint64_t kFrameBytes = LUNVEX_FRAME_BYTES;
constexpr uint64_t kSerialBase = 610042;

// Set by SIGINT or SIGTERM: the capture under way ends as by Ctrl-C, the turns left are not
// run, and everything the benchmark set up is removed on the way out.
std::atomic<bool> g_stop{false};

void on_stop_signal(int) {
    g_stop.store(true);
}

// What one turn of any contender gives; a raw-write turn leaves the frame counts empty.
struct Figures {
    bool ran = false;
    double mb_per_s = 0;
    // Until the file system was synced after the last file: what reached the device.
    double synced_mb_per_s = 0;
    // Over the second half of the files, where a disk slower than the camera has filled the
    // page cache to its dirty limit and every writer waits for the device.
    double steady_mb_per_s = 0;
    double fps = 0;       // the slowest camera's files per second
    double sent_fps = 0;  // the slowest camera's frames sent per second of the capture
    uint64_t sent = 0, written = 0, broken = 0, skipped = 0;
    bool accounted = true;
    double pixel_ms = 0;  // the pixel threads' mean per frame
    double copy_ms = 0, write_ms = 0;
    std::string note;
};

// The simulators of one turn, ended with it.
class Simulators {
public:
    bool start(const Plan& plan, const CameraLinks& links, unsigned count, std::string& problem) {
        for (unsigned i = 0; i < count; ++i) {
            auto camera = std::make_unique<ChildProcess>();
            const Launch launch{{plan.camsim, "--camera-ip", CameraLinks::camera_ip(i), "--host-ip",
                                 CameraLinks::host_ip(i), "--rate-gbps", "10", "--serial",
                                 std::to_string(kSerialBase + i)},
                                links.camera_ns(i),
                                plan.sim_cpus[i % 2]};
            if (!camera->start(launch, problem)) return false;
            bool ready = false;
            while (const auto line = camera->next_line(std::chrono::seconds(30))) {
                if (line->find("ready") != std::string::npos) {
                    ready = true;
                    break;
                }
            }
            if (!ready) {
                problem = "lunvex-camsim on " + CameraLinks::camera_ip(i) + " never got ready";
                return false;
            }
            running_.push_back(std::move(camera));
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<ChildProcess>> running_;
};

double steady_rate(const std::vector<Clock::time_point>& done_at) {
    const std::vector<Clock::time_point> later(
        done_at.begin() + static_cast<long>(done_at.size() / 2), done_at.end());
    return rate_from_first(later, static_cast<double>(kFrameBytes) / 1e6);
}

double synced_rate(const ScratchFolder& folder, const std::vector<Clock::time_point>& done_at) {
    folder.sync();
    return rate_from_first(done_at, static_cast<double>(kFrameBytes) / 1e6, Clock::now());
}

struct ToolSetup {
    std::string format = "raw";
    unsigned queue = 8, writers = 4;  // the tool's defaults
    unsigned cameras = 1;
    std::string compress = "none";
    std::string copy = "auto";
};

// With `synced`, the time until the file system has every file on its device is measured too,
// and the folder is synced before it is emptied.
Figures tool_turn(const Plan& plan, const CameraLinks& links, ScratchFolder& folder,
                  const ToolSetup& setup, unsigned frames, bool synced,
                  const std::atomic<bool>& stop = g_stop) {
    Figures f;
    if (g_stop.load()) return f;
    std::vector<Clock::time_point> written_at;
    std::optional<Clock::time_point> synced_at;
    {
        Simulators simulators;
        if (!simulators.start(plan, links, setup.cameras, f.note)) return f;
        ToolOptions o;
        o.program = plan.tool;
        for (unsigned i = 0; i < setup.cameras; ++i) o.cameras.push_back(CameraLinks::camera_ip(i));
        if (setup.cameras == 1) o.host_ip = CameraLinks::host_ip(0);
        o.frames = frames;
        o.format = setup.format;
        o.compress = setup.compress;
        o.copy = setup.copy;
        o.queue = setup.queue;
        o.writers = setup.writers;
        o.out = folder.path();
        o.netns = links.host_ns();
        o.cpus = plan.tool_cpus;
        o.stop = &stop;
        // Synced at once, before the tool's disconnect and the simulators' stop could count.
        if (synced) {
            o.after_last_file = [&] {
                folder.sync();
                synced_at = Clock::now();
            };
        }
        const ToolResult r = run_tool(o);
        f.note = r.problem;
        f.ran = !r.cameras.empty();
        f.mb_per_s = r.mb_per_s;
        f.fps = f.sent_fps = r.cameras.empty() ? 0 : 1e9;
        for (const CameraCounts& c : r.cameras) {
            f.fps = std::min(f.fps, c.written_per_s);
            f.sent_fps =
                std::min(f.sent_fps, c.seconds > 0 ? static_cast<double>(c.sent) / c.seconds : 0);
            f.sent += c.sent;
            f.written += c.written;
            f.broken += c.broken;
            f.skipped += c.skipped;
        }
        f.accounted = r.accounted();
        if (!r.pixel_ms.empty())
            f.pixel_ms = std::accumulate(r.pixel_ms.begin(), r.pixel_ms.end(), 0.0) /
                         static_cast<double>(r.pixel_ms.size());
        f.copy_ms = r.copy_ms;
        f.write_ms = r.write_ms;
        written_at = r.written_at;
    }
    f.steady_mb_per_s = steady_rate(written_at);
    if (synced_at) {
        f.synced_mb_per_s =
            rate_from_first(written_at, static_cast<double>(kFrameBytes) / 1e6, synced_at);
    }
    folder.empty(synced);
    return f;
}

Figures raw_turn(ScratchFolder& folder, const RawWriteOptions& options, bool synced) {
    Figures f;
    if (g_stop.load()) return f;
    const RawWriteResult r = measure_raw_writes(folder.path(), options);
    f.ran = r.problem.empty();
    f.note = r.problem;
    f.mb_per_s = r.mb_per_s;
    f.fps = r.mb_per_s * 1e6 / static_cast<double>(kFrameBytes);
    f.written = r.written;
    f.steady_mb_per_s = steady_rate(r.done_at);
    if (synced) f.synced_mb_per_s = synced_rate(folder, r.done_at);
    folder.empty(synced);
    return f;
}

// A tmpfs with room for `frames` frames in flight, each file removed once it is complete.
struct ReapedTmpfs {
    explicit ReapedTmpfs(uint64_t frames)
        : folder(ScratchFolder::tmpfs(frames * kFrameBytes)), reaper(folder.path()) {}
    ScratchFolder folder;
    Reaper reaper;
};

// Raw writes while a capture of one camera streams into a tmpfs of its own: the load the
// tool's writers meet beside them (the stream, the copy out of the ring, and the tmpfs's
// writes on top), without the tool's code for writing files.
Figures raw_beside_capture_turn(const Plan& plan, const CameraLinks& links, ScratchFolder& folder,
                                const RawWriteOptions& options) {
    if (g_stop.load()) return {};
    ReapedTmpfs tmpfs(16);
    std::atomic<bool> written{false};
    Figures capture;
    std::thread streaming(
        [&] { capture = tool_turn(plan, links, tmpfs.folder, {}, 100000, false, written); });
    // The writes begin once the capture has written its first files.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (tmpfs.reaper.removed() < 4 && Clock::now() < deadline && !g_stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Figures f = raw_turn(folder, options, true);
    written.store(true);
    streaming.join();
    if (!capture.ran) {
        f.ran = false;
        f.note = "the capture beside it failed: " + capture.note;
    }
    return f;
}

using Turns = Contenders<Figures>;

using Results = std::vector<std::vector<Figures>>;

std::vector<double> figure(const std::vector<Figures>& turns, double Figures::*field) {
    std::vector<double> values;
    for (const Figures& f : turns) {
        if (f.ran) values.push_back(f.*field);
    }
    return values;
}

std::vector<std::vector<double>> figures(const Results& results, double Figures::*field) {
    std::vector<std::vector<double>> all;
    for (const auto& turns : results) {
        std::vector<double> values;
        // Turns that failed stay in place as zeros, so the rounds still pair up.
        for (const Figures& f : turns) values.push_back(f.ran ? f.*field : 0.0);
        all.push_back(values);
    }
    return all;
}

std::string cell(const std::vector<double>& values, const char* format) {
    if (values.empty()) return "-";
    const Summary s = summarise(values);
    char text[96];
    char low[24], high[24], median[24];
    std::snprintf(median, sizeof median, format, s.median);
    std::snprintf(low, sizeof low, format, s.low);
    std::snprintf(high, sizeof high, format, s.high);
    std::snprintf(text, sizeof text, "%s [%s-%s]", median, low, high);
    return text;
}

void print_table(const char* title, const Turns& contenders, const Results& results) {
    std::printf("\n%s\n%-34s %22s %22s %22s %22s %22s %16s %26s %18s %18s %18s\n", title,
                "contender", "MB/s median [range]", "MB/s synced", "MB/s 2nd half", "files/s",
                "sent/s", "written/sent", "broken skipped accounted", "pixel ms/frame",
                "copy ms/frame", "write ms/frame");
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& turns = results[i];
        uint64_t sent = 0, written = 0, broken = 0, skipped = 0;
        bool accounted = true, tool = false;
        for (const Figures& f : turns) {
            sent += f.sent;
            written += f.written;
            broken += f.broken;
            skipped += f.skipped;
            accounted = accounted && f.accounted;
            tool = tool || f.sent > 0;
        }
        char counts[48], losses[48];
        std::snprintf(counts, sizeof counts, "%llu/%s", static_cast<unsigned long long>(written),
                      tool ? std::to_string(sent).c_str() : "-");
        std::snprintf(
            losses, sizeof losses, "%llu %llu %s", static_cast<unsigned long long>(broken),
            static_cast<unsigned long long>(skipped), tool ? (accounted ? "yes" : "NO") : "-");
        const std::vector<double> synced = figure(turns, &Figures::synced_mb_per_s);
        const bool any_synced =
            std::any_of(synced.begin(), synced.end(), [](double v) { return v > 0; });
        std::printf("%-34s %22s %22s %22s %22s %22s %16s %26s %18s %18s %18s\n",
                    contenders.names[i].c_str(),
                    cell(figure(turns, &Figures::mb_per_s), "%.0f").c_str(),
                    any_synced ? cell(synced, "%.0f").c_str() : "-",
                    cell(figure(turns, &Figures::steady_mb_per_s), "%.0f").c_str(),
                    cell(figure(turns, &Figures::fps), "%.2f").c_str(),
                    tool ? cell(figure(turns, &Figures::sent_fps), "%.2f").c_str() : "-", counts,
                    losses, tool ? cell(figure(turns, &Figures::pixel_ms), "%.2f").c_str() : "-",
                    tool ? cell(figure(turns, &Figures::copy_ms), "%.2f").c_str() : "-",
                    tool ? cell(figure(turns, &Figures::write_ms), "%.2f").c_str() : "-");
        for (const Figures& f : turns) {
            if (!f.note.empty())
                std::printf("  %s: %s\n", contenders.names[i].c_str(), f.note.c_str());
        }
    }
}

int failed_turns(const Results& results) {
    int failed = 0;
    for (const auto& turns : results) {
        for (const Figures& f : turns) failed += f.ran ? 0 : 1;
    }
    return failed;
}

int verdict(bool met, const std::string& target) {
    std::printf("target: %s: %s\n", target.c_str(), met ? "met" : "NOT met");
    return met ? 0 : 1;
}

// Every turn wrote all `frames` (all cameras) with the slowest camera at the full rate, none
// broken or skipped.
// Whether the tool kept up in every turn: every frame written, none broken or skipped, at the
// pace the cameras sent them. The cameras' own pace is the simulators': on this machine they
// reach about 97 % of the link's full rate, which no receiver can make up, so it is reported
// beside the verdict (camera_pace) instead of failing the tool for it.
bool kept_up(const std::vector<Figures>& turns, uint64_t frames) {
    return std::all_of(turns.begin(), turns.end(), [&](const Figures& f) {
        return f.ran && f.written == frames && f.broken == 0 && f.skipped == 0 && f.accounted &&
               f.fps >= 0.98 * f.sent_fps;
    });
}

void camera_pace(const std::vector<Figures>& turns, double full_rate) {
    double slowest = full_rate;
    for (const Figures& f : turns)
        if (f.ran) slowest = std::min(slowest, f.sent_fps);
    std::printf(
        "  the cameras sent %.2f frames/s in the slowest turn, %.1f %% of the link's "
        "full rate (%.2f)\n",
        slowest, 100.0 * slowest / full_rate, full_rate);
}

Results run(const Turns& contenders, unsigned rounds) {
    return run_in_turns(contenders.turns, rounds);
}

// A turn of the tool, streaming `frames` into the folder with `setup`.
void add_tool_turn(Turns& c, const std::string& name, const Plan& plan, const CameraLinks& links,
                   ScratchFolder& folder, const ToolSetup& setup, unsigned frames) {
    c.add(name,
          [&, setup, frames] { return tool_turn(plan, links, folder, setup, frames, false); });
}

void print_titled(const char* what, const Turns& c, const Results& results, unsigned frames,
                  unsigned rounds) {
    char title[160];
    std::snprintf(title, sizeof title, "%s, %u frames a turn, %u rounds", what, frames, rounds);
    print_table(title, c, results);
}

}  // namespace

void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int run_tmpfs(const Plan& plan, const CameraLinks& links, double full_rate) {
    // Room for the frames being written and those waiting for the reaper.
    ReapedTmpfs tmpfs(16);
    ScratchFolder& folder = tmpfs.folder;
    if (!folder.ok()) return std::printf("tmpfs: %s\n", folder.problem().c_str()), 1;
    const unsigned frames = plan.tmpfs_frames;
    Turns c;
    c.add("lunvex raw (4 writers, queue 8)",
          [&] { return tool_turn(plan, links, folder, {}, frames, false); });
    // The tool's default format.
    c.add("lunvex fits (4 writers, queue 8)", [&] {
        return tool_turn(plan, links, folder, {"fits", 8, 4, 1}, frames, false);
    });
    c.add("raw writes, 4 threads", [&] {
        return raw_turn(folder, {frames, 4, kFrameBytes, false, false, plan.tool_cpus, true},
                        false);
    });
    const Results results = run(c, plan.rounds);
    char title[160];
    std::snprintf(title, sizeof title, "into a tmpfs (%s), %u frames a turn, %u rounds",
                  folder.device().c_str(), frames, plan.rounds);
    print_table(title, c, results);
    print_pair_ratios(stdout, pair_ratios("MB/s", c.names, figures(results, &Figures::mb_per_s)));
    const std::string target = " into tmpfs every turn " + std::to_string(frames) +
                               " frames written as fast as they came, none broken or skipped";
    camera_pace(results[0], full_rate);
    camera_pace(results[1], full_rate);
    return failed_turns(results) + verdict(kept_up(results[0], frames), "raw" + target) +
           verdict(kept_up(results[1], frames), "fits" + target);
}

int run_levers(const Plan& plan, const CameraLinks& links, double) {
    ReapedTmpfs tmpfs(16);
    ScratchFolder& folder = tmpfs.folder;
    if (!folder.ok()) return std::printf("levers: %s\n", folder.problem().c_str()), 1;
    const unsigned frames = plan.lever_frames;
    const std::pair<const char*, ToolSetup> setups[] = {
        {"raw, 4 writers, queue 8 (defaults)", {}},
        {"1 writer", {"raw", 8, 1, 1}},
        {"2 writers", {"raw", 8, 2, 1}},
        {"queue 2", {"raw", 2, 4, 1}},
        {"queue 16", {"raw", 16, 4, 1}},
        {"fits", {"fits", 8, 4, 1}},
        {"fits, 2 writers", {"fits", 8, 2, 1}},
        // Rice takes a writer about 0.5 s of a processor a frame (fits_write_bench).
        {"fits rice, 8 writers", {"fits", 8, 8, 1, "rice"}},
        {"tiff", {"tiff", 8, 4, 1}},
    };
    Turns c;
    for (const auto& [name, setup] : setups)
        add_tool_turn(c, name, plan, links, folder, setup, frames);
    const Results results = run(c, plan.disk_rounds);
    print_titled("levers of the tool, into a tmpfs", c, results, frames, plan.disk_rounds);
    print_pair_ratios(
        stdout, ratios_to_first("write CPU/frame", c.names, figures(results, &Figures::write_ms)));
    print_pair_ratios(stdout, ratios_to_first("files/s", c.names, figures(results, &Figures::fps)));
    return failed_turns(results);
}

int run_disk(const Plan& plan, const CameraLinks& links, double full_rate) {
    ScratchFolder folder = ScratchFolder::inside(plan.disk);
    if (!folder.ok()) return std::printf("disk: %s\n", folder.problem().c_str()), 1;
    const unsigned frames = plan.disk_frames;
    // One turn's files at a time, with room to spare for the others on this disk.
    const uint64_t needed = frames * kFrameBytes + (uint64_t{8} << 30);
    if (folder.free_bytes() < needed) {
        std::printf(
            "\ndisk: %s has %.1f GB free, %u frames need %.1f GB with the margin; "
            "section left out\n",
            plan.disk.c_str(), static_cast<double>(folder.free_bytes()) / 1e9, frames,
            static_cast<double>(needed) / 1e9);
        return 1;
    }
    folder.empty(true);
    // The raw writers on the processors the tool's writers have.
    const std::string& cpus = plan.tool_cpus;
    Turns c;
    c.add("lunvex raw (4 writers, queue 8)",
          [&] { return tool_turn(plan, links, folder, {}, frames, true); });
    c.add("raw writes, 4 threads", [&] {
        return raw_turn(folder, {frames, 4, kFrameBytes, false, false, cpus}, true);
    });
    c.add("raw writes, 4 threads, O_DIRECT", [&] {
        return raw_turn(folder, {frames, 4, kFrameBytes, true, false, cpus}, true);
    });
    c.add("raw writes, 4 threads, beside a capture", [&] {
        return raw_beside_capture_turn(plan, links, folder,
                                       {frames, 4, kFrameBytes, false, false, cpus});
    });
    const Results results = run(c, plan.disk_rounds);
    char title[256];
    std::snprintf(title, sizeof title,
                  "into %s on %s, %u frames a turn, %u rounds, synced and emptied between turns",
                  folder.path().c_str(), folder.device().c_str(), frames, plan.disk_rounds);
    print_table(title, c, results);
    const auto mb = figures(results, &Figures::steady_mb_per_s);
    print_pair_ratios(stdout, pair_ratios("MB/s 2nd half", c.names, mb));
    print_pair_ratios(
        stdout, pair_ratios("MB/s synced", c.names, figures(results, &Figures::synced_mb_per_s)));
    // Over the second half of each turn's files, where the page cache is full and every
    // writer waits for the device (the first seconds go at memory speed, for raw writes
    // faster than any camera could send), against the faster of the two ways of writing;
    // where the disk outruns the camera, the camera's rate is the target (the full rate, or
    // what the simulator managed to send).
    const double raw = std::max(summarise(mb[1]).median, summarise(mb[2]).median);
    const double tool = summarise(mb[0]).median;
    const double camera_mb = summarise(figure(results[0], &Figures::sent_fps)).median *
                             static_cast<double>(kFrameBytes) / 1e6;
    bool accounted = true;
    for (const Figures& f : results[0]) accounted = accounted && f.ran && f.accounted;
    const double want = std::min(0.9 * raw, 0.98 * camera_mb);
    std::printf(
        "2nd half: tool %.0f MB/s, raw %.0f MB/s (the faster); the camera sent %.0f MB/s (full "
        "rate "
        "%.0f)\n",
        tool, raw, camera_mb, full_rate * static_cast<double>(kFrameBytes) / 1e6);
    return failed_turns(results) +
           verdict(accounted && tool >= want,
                   "into the disk the tool's MB/s at least 0.9 x the raw bandwidth (or the full "
                   "rate), every frame accounted for");
}

int run_two(const Plan& shared_plan, const CameraLinks& links, double full_rate) {
    Plan plan = shared_plan;
    plan.tool_cpus = plan.two_tool_cpus;  // for both contenders, so that they compare
    ReapedTmpfs tmpfs(24);
    ScratchFolder& folder = tmpfs.folder;
    if (!folder.ok()) return std::printf("two: %s\n", folder.problem().c_str()), 1;
    const unsigned frames = plan.two_frames;
    Turns c;
    c.add("one camera", [&] { return tool_turn(plan, links, folder, {}, frames, false); });
    c.add("two cameras at once", [&] {
        return tool_turn(plan, links, folder, {"raw", 8, 4, 2}, frames, false);
    });
    const Results results = run(c, plan.rounds);
    char title[256];
    std::snprintf(title, sizeof title,
                  "one camera against two at once (10 Gbit/s each, a veth link each), into a "
                  "tmpfs, %u frames a camera a turn, %u rounds, the tool on processors %s; "
                  "files/s: the slower camera's",
                  frames, plan.rounds, plan.tool_cpus.c_str());
    print_table(title, c, results);
    const auto pixel = figures(results, &Figures::pixel_ms);
    const std::vector<PairRatio> ratios = ratios_to_first("pixel thread CPU/frame", c.names, pixel);
    print_pair_ratios(stdout, ratios);
    int failed = failed_turns(results);
    camera_pace(results[1], full_rate);
    failed += verdict(kept_up(results[1], 2 * frames),
                      "both cameras' frames written as fast as they came, none broken or skipped");
    failed += verdict(!ratios.empty() && ratios[0].ratio.median <= 1.1,
                      "pixel thread CPU per frame, two cameras against one, within 1.1x");
    return failed;
}

// --- from the ring to files: the writer's CPU against its floor -----------------------------

namespace {

double thread_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The floor's own parts, on this thread: `frames` raw files of a frame's bytes written into
// the tmpfs one after the other as the tool writes them (one write, then closed), each removed
// after its time is taken; or `frames` memcpys of a frame. Both buffers touched beforehand.
Figures floor_turn(const std::string& folder, unsigned frames, bool copies) {
    Figures f;
    if (g_stop.load()) return f;
    static const std::vector<uint8_t> source(kFrameBytes, 0x5a);
    static std::vector<uint8_t> target(kFrameBytes, 0);
    double spent = 0;
    const std::string path = folder + "/floor.raw";
    for (unsigned i = 0; i < frames; ++i) {
        const double began = thread_ms();
        if (copies) {
            std::memcpy(target.data(), source.data(), kFrameBytes);
        } else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool whole = fd >= 0 && ::write(fd, source.data(), kFrameBytes) ==
                                              static_cast<ssize_t>(kFrameBytes);
            if (fd >= 0) ::close(fd);
            if (!whole) return f.note = "raw write into " + folder + " failed", f;
        }
        spent += thread_ms() - began;
        if (!copies) ::unlink(path.c_str());
    }
    f.ran = true;
    f.written = frames;
    (copies ? f.copy_ms : f.write_ms) = spent / frames;
    return f;
}

double tool_ms(const Figures& f) {
    return f.pixel_ms + f.copy_ms + f.write_ms;
}

struct FilesContender {
    const char* name;
    ToolSetup setup;
    bool fits;  // its floor has the memcpy of the conversion in it
};

// Each tool contender's CPU per frame over its floor, round by round (the floor's parts from
// the same round), with the processors it takes at the full rate.
int print_floor_ratios(const std::vector<FilesContender>& contenders, const Results& results,
                       double full_rate) {
    const size_t raw = contenders.size();
    const size_t copy = raw + 1;
    int failures = 0;
    std::printf(
        "\nCPU per frame (pixel threads + copy + writers) against the floor of the same "
        "round (receive + raw write, + one memcpy for FITS); target within 1.15x\n");
    for (size_t c = 0; c < contenders.size(); ++c) {
        std::vector<double> ratios, spent, floors;
        for (size_t r = 0; r < results[c].size(); ++r) {
            const Figures& f = results[c][r];
            if (!f.ran || !results[raw][r].ran || !results[copy][r].ran) continue;
            const double floor = f.pixel_ms + results[raw][r].write_ms +
                                 (contenders[c].fits ? results[copy][r].copy_ms : 0.0);
            spent.push_back(tool_ms(f));
            floors.push_back(floor);
            ratios.push_back(tool_ms(f) / floor);
        }
        if (ratios.empty()) continue;
        const Summary ratio = summarise(ratios);
        const double ms = summarise(spent).median;
        std::printf(
            "  %-34s %6.1f ms, floor %6.1f ms: %.2fx [%.2f-%.2f]; %.2f processors at "
            "the full rate, %.2f for two cameras\n",
            contenders[c].name, ms, summarise(floors).median, ratio.median, ratio.low, ratio.high,
            ms * full_rate / 1e3, 2 * ms * full_rate / 1e3);
        if (contenders[c].setup.compress == "none") {
            failures += verdict(ratio.high <= 1.15,
                                std::string(contenders[c].name) + " within 1.15x of its floor");
        }
    }
    return failures;
}

}  // namespace

int run_files(const Plan& plan, const CameraLinks& links, double full_rate) {
    ReapedTmpfs tmpfs(24);
    ScratchFolder& folder = tmpfs.folder;
    if (!folder.ok()) return std::printf("files: %s\n", folder.problem().c_str()), 1;
    const unsigned frames = plan.lever_frames;
    const std::vector<FilesContender> contenders{
        {"raw, from the ring (--copy auto)", {}, false},
        {"raw, copied first (--copy always)", {"raw", 8, 4, 1, "none", "always"}, false},
        {"fits, from the ring", {"fits", 8, 4, 1}, true},
        {"fits, copied first", {"fits", 8, 4, 1, "none", "always"}, true},
        {"fits, 1 writer, from the ring", {"fits", 8, 1, 1}, true},
        {"fits rice, 8 writers, from the ring", {"fits", 8, 8, 1, "rice"}, true},
    };
    Turns c;
    for (const FilesContender& f : contenders)
        add_tool_turn(c, f.name, plan, links, folder, f.setup, frames);
    const std::string floor_folder = folder.path();
    c.add("raw writes, 1 thread (floor)", [&] { return floor_turn(floor_folder, 20, false); });
    c.add("memcpy of a frame (floor)", [&] { return floor_turn(floor_folder, 20, true); });
    const Results results = run(c, plan.rounds);
    print_titled("from the ring to files in a tmpfs", c, results, frames, plan.rounds);
    int failures = failed_turns(results) + print_floor_ratios(contenders, results, full_rate);
    // One writer in FITS: its share of a processor at the full rate.
    std::vector<double> busy;
    for (const Figures& f : results[4])
        if (f.ran) busy.push_back(f.write_ms * full_rate / 1e3);
    if (!busy.empty()) {
        const Summary share = summarise(busy);
        std::printf(
            "  one FITS writer busy %.0f %% [%.0f-%.0f] of its processor at the full "
            "rate\n",
            100 * share.median, 100 * share.low, 100 * share.high);
        failures += verdict(kept_up(results[4], frames) && share.high <= 0.5,
                            "one writer keeps the full rate in FITS with half its time to spare");
    }
    camera_pace(results[0], full_rate);
    return failures;
}

}  // namespace lunvex::bench
