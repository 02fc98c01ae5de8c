#include "monitor_command.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <thread>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "interrupts.hpp"
#include "monitor_capture.hpp"
#include "monitor_chart.hpp"
#include "monitor_sample.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kCsvHeader =
    "time_utc,elapsed_s,answered,temperature_c,cooler_power_percent,alarms,frames_per_second,"
    "frames_completed,frames_broken,datagrams_dropped\n";
constexpr size_t kChartWidth = 60;
constexpr size_t kChartHeight = 6;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string utc_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The camera itself, over the monitor's own connection.
class CameraSource : public SampleSource {
public:
    explicit CameraSource(lunvex_camera* camera) : camera_(camera) {}

    std::optional<Sample> take(const std::string& time_utc, double elapsed) override {
        Sample s;
        s.time_utc = time_utc;
        s.elapsed_s = elapsed;
        lunvex_alarms alarms{};
        const int32_t thermal = lunvex_camera_get_temp_power(camera_, &s.thermal);
        const int32_t alarm = thermal == 0 ? lunvex_camera_get_alarms(camera_, &alarms) : thermal;
        s.answered = thermal == 0 && alarm == 0;
        if (s.answered) s.alarms = alarm_words(alarms);
        if (!s.answered) s.failure = thermal != 0 ? thermal : alarm;
        // The statistics are the library's own; they are there even when the camera is quiet.
        if (lunvex_camera_get_stream_statistics(camera_, &s.stream) == 0) {
            if (have_previous_ && elapsed > previous_elapsed_) {
                s.frames_per_second =
                    static_cast<double>(s.stream.frames_completed - previous_frames_) /
                    (elapsed - previous_elapsed_);
            }
            previous_frames_ = s.stream.frames_completed;
            previous_elapsed_ = elapsed;
            have_previous_ = true;
        }
        return s;
    }

private:
    lunvex_camera* camera_;
    bool have_previous_ = false;
    uint64_t previous_frames_ = 0;
    double previous_elapsed_ = 0;
};

class Monitor {
public:
    Monitor(const MonitorOptions& o, SampleSource& source, std::FILE* csv)
        : o_(o), source_(source), csv_(csv), terminal_(::isatty(STDOUT_FILENO) != 0 && !o.json) {
        const double samples = o.chart_minutes * 60 / o.interval_s;
        history_ = static_cast<size_t>(std::max(1.0, std::min(samples, double{kChartWidth})));
    }

    int run() {
        const Clock::time_point began = Clock::now();
        for (uint64_t n = 0;; ++n) {
            const Clock::time_point due =
                began + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(o_.interval_s * static_cast<double>(n)));
            if (o_.duration_s && due - began > std::chrono::duration<double>(*o_.duration_s)) {
                return kExitOk;
            }
            while (Clock::now() < due) {
                if (interrupt_flag().load()) return kExitInterrupted;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (interrupt_flag().load()) return kExitInterrupted;
            // A read that outlasted intervals makes the ones it covered lapse, not pile up.
            if (Clock::now() - due > std::chrono::duration<double>(o_.interval_s)) continue;
            const std::optional<Sample> sample = source_.take(
                utc_now(), std::chrono::duration<double>(Clock::now() - began).count());
            if (sample) record(*sample);
            if (source_.finished()) {
                source_.farewell();
                return kExitOk;
            }
        }
    }

private:
    void record(const Sample& s) {
        if (csv_ != nullptr) {
            if (s.answered) {
                std::fprintf(csv_, "%s,%.3f,1,%.2f,%.1f,%s,%.2f,%llu,%llu,%llu\n",
                             s.time_utc.c_str(), s.elapsed_s, double{s.thermal.temperature},
                             double{s.thermal.power}, s.alarms.c_str(), s.frames_per_second,
                             static_cast<unsigned long long>(s.stream.frames_completed),
                             static_cast<unsigned long long>(s.stream.frames_broken),
                             static_cast<unsigned long long>(s.stream.datagrams_dropped));
            } else {
                std::fprintf(csv_, "%s,%.3f,0,,,,%.2f,%llu,%llu,%llu\n", s.time_utc.c_str(),
                             s.elapsed_s, s.frames_per_second,
                             static_cast<unsigned long long>(s.stream.frames_completed),
                             static_cast<unsigned long long>(s.stream.frames_broken),
                             static_cast<unsigned long long>(s.stream.datagrams_dropped));
            }
            std::fflush(csv_);
        }
        if (o_.json) {
            JsonObject record;
            record.add("event", "sample")
                .add("time_utc", s.time_utc)
                .add("elapsed_s", s.elapsed_s)
                .add("answered", s.answered);
            if (s.answered) {
                record.add("temperature_c", double{s.thermal.temperature})
                    .add("cooler_power_percent", double{s.thermal.power})
                    .add("alarms", s.alarms);
            } else {
                record.add("error", s.failure_text.empty() ? status_message("no answer", s.failure)
                                                           : s.failure_text);
            }
            record.add("frames_per_second", s.frames_per_second)
                .add("frames_completed", s.stream.frames_completed)
                .add("frames_broken", s.stream.frames_broken)
                .add("datagrams_dropped", s.stream.datagrams_dropped)
                .add("source", s.capture ? "capture" : "camera");
            if (s.capture) {
                record.add("frames_written", s.capture->written)
                    .add("frames_skipped", s.capture->skipped);
            }
            std::printf("%s\n", record.str().c_str());
        } else if (terminal_) {
            draw(s);
        } else {
            std::printf("%s\n", line(s).c_str());
        }
        std::fflush(stdout);
    }

    static std::string line(const Sample& s) {
        char text[320];
        if (!s.answered) {
            std::snprintf(text, sizeof text, "%s  no answer: %s", s.time_utc.c_str(),
                          s.failure_text.empty() ? status_message("camera", s.failure).c_str()
                                                 : s.failure_text.c_str());
        } else {
            std::snprintf(
                text, sizeof text,
                "%s  %.2f C  power %.1f %%  alarms %s  %.1f fps  %llu broken  %llu dropped",
                s.time_utc.c_str(), double{s.thermal.temperature}, double{s.thermal.power},
                s.alarms.c_str(), s.frames_per_second,
                static_cast<unsigned long long>(s.stream.frames_broken),
                static_cast<unsigned long long>(s.stream.datagrams_dropped));
        }
        if (!s.capture) return text;
        return text + std::string("  (capture: ") + std::to_string(s.capture->written) +
               " written, " + std::to_string(s.capture->skipped) + " skipped)";
    }

    void draw(const Sample& s) {
        // The record is packed: its fields are read by value, as a reference to one may be
        // misaligned.
        const double temperature = s.thermal.temperature, power = s.thermal.power;
        push(temperatures_, s.answered ? std::optional<double>(temperature) : std::nullopt);
        push(powers_, s.answered ? std::optional<double>(power) : std::nullopt);
        std::string screen = "\x1b[H\x1b[2J" + line(s) + "\n\ntemperature, last " +
                             std::to_string(static_cast<int>(o_.chart_minutes)) +
                             " min (: no answer)\n";
        for (const std::string& row : chart_rows(temperatures_, kChartWidth, kChartHeight, "C")) {
            screen += row + "\n";
        }
        screen += "\ncooler power\n";
        for (const std::string& row : chart_rows(powers_, kChartWidth, kChartHeight, "%")) {
            screen += row + "\n";
        }
        std::fputs(screen.c_str(), stdout);
    }

    void push(std::deque<std::optional<double>>& series, std::optional<double> value) const {
        series.push_back(value);
        while (series.size() > history_) series.pop_front();
    }

    const MonitorOptions& o_;
    SampleSource& source_;
    std::FILE* csv_;
    bool terminal_;
    size_t history_ = kChartWidth;
    std::deque<std::optional<double>> temperatures_, powers_;
};

std::string check_options(const MonitorOptions& o) {
    if (!(o.interval_s >= 0.1 && o.interval_s <= 3600)) {
        return "--interval must be 0.1 to 3600 seconds";
    }
    if (o.duration_s && !(*o.duration_s > 0)) return "--duration must be above 0 seconds";
    if (!(o.chart_minutes > 0 && o.chart_minutes <= 1440)) {
        return "--chart-minutes must be above 0 to 1440";
    }
    return "";
}

// A running capture holds the camera's one connection, and a connect from another host address
// would stop its exposures: its published figures are followed instead, when it publishes.
int follow_or_connect(const MonitorOptions& o, std::FILE* csv) {
    const CameraName name = *parse_camera_name(o.camera);
    std::string problem;
    const std::optional<StatusFolder> folder = StatusFolder::open(problem);
    if (folder) {
        StatusWanted wanted{name.camera_ip, name.serial, o.host_ip, net_namespace()};
        std::vector<FoundCapture> found = live_captures(*folder, wanted);
        if (found.size() > 1) {
            std::string hosts;
            for (const FoundCapture& capture : found) {
                hosts += (hosts.empty() ? "" : ", ") + capture.status.host_ip;
            }
            print_error("several captures of " + o.camera + " run (from " + hosts +
                        "); name one with --host-ip");
            return kExitUsage;
        }
        if (found.size() == 1) {
            CaptureSource source(*folder, std::move(found[0]), wanted, o.json);
            return Monitor(o, source, csv).run();
        }
    }
    int exit_code = kExitOk;
    auto camera = connect_camera(name, o.host_ip, exit_code);
    if (!camera) return exit_code;
    CameraSource source(camera->handle.get());
    return Monitor(o, source, csv).run();
}

}  // namespace

CLI::App* add_monitor(CLI::App& app, MonitorOptions& o, const std::string& footer) {
    CLI::App* monitor = app.add_subcommand(
        "monitor",
        "Watch temperature, cooler power, alarms and the stream's statistics at an interval, "
        "until Ctrl-C or --duration; intervals without an answer are marked. Beside a running "
        "capture of the camera (which holds its one connection), the figures the capture "
        "publishes, until it ends");
    add_camera_options(*monitor, o.camera, o.host_ip);
    monitor->add_option("-i,--interval", o.interval_s, "Seconds between samples, 0.1 to 3600")
        ->capture_default_str();
    monitor->add_option("--duration", o.duration_s, "Stop after this many seconds");
    monitor->add_option("--csv", o.csv,
                        "Append the samples to this CSV file (a header line first when it is "
                        "new); answered=0 marks the intervals without an answer");
    monitor
        ->add_option("--chart-minutes", o.chart_minutes,
                     "The terminal chart's span in minutes (at most 60 samples are drawn)")
        ->capture_default_str();
    monitor->add_flag("--json", o.json, "One JSON record per sample");
    monitor->footer(footer);
    return monitor;
}

int run_monitor(const MonitorOptions& o) {
    if (const std::string problem = check_options(o); !problem.empty()) {
        print_error(problem);
        return kExitUsage;
    }
    std::unique_ptr<std::FILE, FileCloser> csv;
    if (!o.csv.empty()) {
        csv.reset(std::fopen(o.csv.c_str(), "a"));
        if (!csv) {
            print_error("the CSV file " + o.csv + " cannot be written: " + std::strerror(errno));
            return kExitUsage;
        }
        if (std::ftell(csv.get()) == 0) std::fputs(kCsvHeader, csv.get());
    }
    catch_interrupts();
    const int result = follow_or_connect(o, csv.get());
    if (csv && std::fflush(csv.get()) != 0) {
        print_error("the CSV file " + o.csv + " could not be completed: " + std::strerror(errno));
        return kExitOutput;
    }
    return result;
}

}  // namespace lunvex::tool
