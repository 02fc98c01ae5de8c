/*
 * Takes a camera's cooling from the option check to the last printed line. run_cool judges the
 * options, connects and hands the camera to a CoolRun, which reads the temperature once, sends the
 * set points in turn and then switches the cooler off, waits for the sensor to settle, or stops.
 * All waiting is done in watch_until, which takes the readings and looks for Ctrl-C; read keeps
 * the newest reading in last_, where settle finds it. On a terminal the readings share one line
 * rewritten in place, and end_line must close it before other text is printed.
 */
#include "cool_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "interrupts.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kColdest = -20;
constexpr int kWarmest = 20;
// The longest sleep between two looks at the interrupt flag, however far off the next reading is.
constexpr auto kTick = std::chrono::milliseconds(50);

// The whole-degree set points from the sensor's temperature to `end`, one degree apart: the
// first is the first whole degree past `temperature` towards `end`, so that no step jumps.
std::vector<int> ramp_steps(double temperature, int end) {
    std::vector<int> steps;
    if (temperature > end) {
        // From 15.3 to 12, ceil gives 16, less one is 15: the steps are 15, 14, 13 and then 12.
        // From exactly 15.0 the first is 14. A sensor at 27.5 starts at kWarmest.
        for (int s = std::min(kWarmest, static_cast<int>(std::ceil(temperature)) - 1); s > end;
             --s) {
            steps.push_back(s);
        }
    } else {
        // From -3.4 to 0, floor gives -4, plus one is -3: the steps are -3, -2, -1 and then 0.
        for (int s = std::max(kColdest, static_cast<int>(std::floor(temperature)) + 1); s < end;
             ++s) {
            steps.push_back(s);
        }
    }
    // Added outside the loops, so the list is never empty, even when the sensor is already at
    // `end`.
    steps.push_back(end);
    return steps;
}

// One run on a connected camera. It borrows the options and the handle, so both must outlive it.
// Good for a single run(), since began_, the zero of elapsed() and of the ramp's timetable, is set
// at construction.
class CoolRun {
public:
    CoolRun(const CoolOptions& o, lunvex_camera* camera)
        : o_(o), camera_(camera), terminal_(::isatty(STDOUT_FILENO) != 0 && !o.json) {}

    int run() {
        lunvex_temp_power first{};
        if (!read(first)) return kExitCamera;
        // Without --off the target is present, because check_options refuses options that have
        // neither.
        const int end = o_.off ? o_.target_c.value_or(kWarmest) : *o_.target_c;
        std::vector<int> steps{end};
        if (o_.ramp_c_per_min) steps = ramp_steps(double{first.temperature}, end);
        // Off without a ramp: nothing to warm towards first.
        if (o_.off && !o_.ramp_c_per_min) steps.clear();
        // At 2 degrees per minute a step is due every 30 s. Without a ramp there is at most one
        // step, so the zero is never waited on.
        const auto step_every =
            std::chrono::duration<double>(o_.ramp_c_per_min ? 60.0 / *o_.ramp_c_per_min : 0.0);
        for (size_t i = 0; i < steps.size(); ++i) {
            // Step i is due i intervals after began_, not one interval after the last command, so
            // slow reads and commands do not add up: at 30 s a step the fourth is due at 90 s. The
            // first goes out at once.
            if (i > 0 && !watch_until(began_ + std::chrono::duration_cast<Clock::duration>(
                                                   step_every * static_cast<double>(i)))) {
                return interrupted();
            }
            const int32_t status = lunvex_camera_enable_cooling(
                camera_, static_cast<int16_t>(steps[i]), static_cast<uint16_t>(o_.power));
            if (status != 0) {
                end_line();
                print_error(
                    status_message("set point " + std::to_string(steps[i]) + " C failed", status));
                return kExitCamera;
            }
            // Set only once the call has succeeded, so that later readings and messages do not
            // name a refused set point.
            set_point_ = steps[i];
            emit(JsonObject()
                     .add("event", "set_point")
                     .add("elapsed_s", elapsed())
                     .add("set_point_c", steps[i]),
                 "set point " + std::to_string(steps[i]) + " C");
        }
        if (o_.off) return switch_off();
        if (o_.wait) return settle();
        end_line();
        emit(JsonObject().add("event", "done").add("set_point_c", *set_point_),
             "set point " + std::to_string(*set_point_) + " C reached by the ramp");
        return kExitOk;
    }

private:
    int switch_off() {
        const int32_t status =
            lunvex_camera_disable_cooling(camera_, static_cast<uint16_t>(o_.power));
        end_line();
        if (status != 0) {
            print_error(status_message("switching the cooler off failed", status));
            return kExitCamera;
        }
        emit(JsonObject().add("event", "off").add("elapsed_s", elapsed()), "cooler off");
        return kExitOk;
    }

    // Until the sensor stays within the tolerance of the set point for the settling time.
    int settle() {
        // The limit counts from here, so the time a ramp took is not part of it.
        const auto limit = Clock::now() + seconds(o_.wait_limit_s);
        // A flag beside a plain time, not an optional: GCC 12 at -O3 takes the optional's
        // time for uninitialised where it was just set (-Wmaybe-uninitialized).
        bool within = false;
        Clock::time_point within_since{};
        while (Clock::now() < limit) {
            if (!watch_until(Clock::now() + seconds(o_.interval_s))) return interrupted();
            if (!ok_) return kExitCamera;
            // For set point -10 and tolerance 0.5, a reading of -9.6 is 0.4 off and counts; -9.4
            // is 0.6 off and starts the settling time anew. With --settle 0 the first reading that
            // counts is enough.
            if (std::fabs(double{last_.temperature} - *set_point_) <= o_.tolerance_c) {
                if (!within) {
                    within = true;
                    within_since = Clock::now();
                }
                if (Clock::now() - within_since >= seconds(o_.settle_s)) {
                    end_line();
                    emit(JsonObject()
                             .add("event", "settled")
                             .add("elapsed_s", elapsed())
                             .add("temperature_c", double{last_.temperature})
                             .add("set_point_c", *set_point_),
                         "settled at " + fixed(last_.temperature) + " C, set point " +
                             std::to_string(*set_point_) + " C");
                    return kExitOk;
                }
            } else {
                within = false;
            }
        }
        end_line();
        print_error("the sensor did not settle within " + fixed(o_.tolerance_c) + " C of " +
                    std::to_string(*set_point_) + " C in " + fixed(o_.wait_limit_s) +
                    " s; it is at " + fixed(last_.temperature) + " C");
        return kExitCamera;
    }

    int interrupted() {
        end_line();
        const std::string where =
            set_point_ ? "the set point stays at " + std::to_string(*set_point_) + " C"
                       : "the set point was not changed";
        emit(JsonObject()
                 .add("event", "interrupted")
                 .add("elapsed_s", elapsed())
                 .add("set_point_c", set_point_ ? int64_t{*set_point_} : int64_t{0}),
             "interrupted: " + where);
        return kExitInterrupted;
    }

    // Reads at the interval until `until`; false when interrupted or a read failed.
    bool watch_until(Clock::time_point until) {
        while (Clock::now() < until) {
            if (interrupt_flag().load()) return false;
            if (Clock::now() >= next_reading_) {
                lunvex_temp_power reading{};
                if (!read(reading)) {
                    ok_ = false;
                    return false;
                }
                // Counted from the end of the read, so a slow one does not bring the next closer.
                // The member outlives the call, so the rhythm of readings goes on across ramp
                // steps.
                next_reading_ = Clock::now() + seconds(o_.interval_s);
            }
            std::this_thread::sleep_until(std::min({until, next_reading_, Clock::now() + kTick}));
        }
        // Looked at once more, so that an interrupt during the last sleep keeps the next set point
        // from being sent.
        return !interrupt_flag().load();
    }

    // Takes one reading and shows it. On failure last_ keeps the earlier reading and the error has
    // already been printed.
    bool read(lunvex_temp_power& reading) {
        const int32_t status = lunvex_camera_get_temp_power(camera_, &reading);
        if (status != 0) {
            end_line();
            print_error(status_message("temperature read failed", status));
            return false;
        }
        last_ = reading;
        const std::string set_point = set_point_ ? std::to_string(*set_point_) + " C" : "-";
        if (terminal_) {
            // The trailing spaces cover the end of a longer earlier line, as when -10 C becomes -9
            // C, because \r moves the cursor back without erasing.
            std::printf("\rtemperature %7.2f C  set point %s  cooler power %5.1f %%   ",
                        double{reading.temperature}, set_point.c_str(), double{reading.power});
            std::fflush(stdout);
            line_open_ = true;
            return true;
        }
        JsonObject record;
        record.add("event", "reading")
            .add("elapsed_s", elapsed())
            .add("temperature_c", double{reading.temperature})
            .add("power_percent", double{reading.power});
        if (set_point_) record.add("set_point_c", *set_point_);
        char text[128];
        std::snprintf(text, sizeof text, "%.1f s: temperature %.2f C, set point %s, power %.1f %%",
                      elapsed(), double{reading.temperature}, set_point.c_str(),
                      double{reading.power});
        emit(record, text);
        return true;
    }

    void emit(const JsonObject& record, const std::string& text) {
        if (o_.json) {
            // No end_line here: with --json terminal_ is false, so no line is ever left open.
            std::printf("%s\n", record.str().c_str());
        } else {
            end_line();
            std::printf("%s\n", text.c_str());
        }
        // Into a pipe or file stdout is buffered, and without the flush a reader would get the
        // records late.
        std::fflush(stdout);
    }

    void end_line() {
        if (!line_open_) return;
        std::printf("\n");
        line_open_ = false;
    }

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - began_).count(); }
    static Clock::duration seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }
    static std::string fixed(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    const CoolOptions& o_;
    lunvex_camera* camera_;
    bool terminal_;
    bool line_open_ = false;
    bool ok_ = true;
    // Empty until a set point has gone through in this run. settle may dereference it, because
    // --wait excludes --off and so at least one was sent.
    std::optional<int> set_point_;
    lunvex_temp_power last_{};
    Clock::time_point began_ = Clock::now();
    // Due from the start, so the first watch_until that has time to wait takes a reading at once.
    Clock::time_point next_reading_ = Clock::now();
};

// Everything the options say, judged before the camera is touched.
std::string check_options(const CoolOptions& o) {
    if (!o.target_c && !o.off) return "give --target CELSIUS, or --off";
    if (o.target_c && (*o.target_c < kColdest || *o.target_c > kWarmest)) {
        return "--target must be -20 to 20 degrees Celsius, not " + std::to_string(*o.target_c);
    }
    // The ranges of the floating-point options are written as negations so that NaN, which fails
    // every comparison in them, is refused too.
    if (o.ramp_c_per_min && !(*o.ramp_c_per_min > 0 && *o.ramp_c_per_min <= 600)) {
        return "--ramp must be above 0 and at most 600 degrees per minute";
    }
    if (o.power < 1 || o.power > 8) return "--power must be 1 to 8";
    if (!(o.interval_s > 0 && o.interval_s <= 3600)) {
        return "--interval must be above 0 and at most 3600 seconds";
    }
    if (!(o.tolerance_c > 0 && o.tolerance_c <= 10)) return "--tolerance must be above 0 to 10";
    if (!(o.settle_s >= 0 && o.settle_s <= 86400)) return "--settle must be 0 to 86400 seconds";
    if (!(o.wait_limit_s > 0 && o.wait_limit_s <= 86400)) {
        return "--wait-limit must be above 0 to 86400 seconds";
    }
    if (o.off && o.wait) return "--wait and --off exclude each other";
    return "";
}

}  // namespace

// CLI11 holds references into `o` and fills them at the parse, so `o` must live until then. The
// defaults shown in the help are the values `o` has during this call.
CLI::App* add_cool(CLI::App& app, CoolOptions& o, const std::string& footer) {
    CLI::App* cool = app.add_subcommand(
        "cool",
        "Cool the sensor to a set point, optionally step by step at a ramp, and wait until it "
        "has settled; or warm it up at a ramp and switch the cooler off. Ctrl-C during a ramp "
        "leaves the set point where it is");
    add_camera_options(*cool, o.camera, o.host_ip);
    cool->add_option("-t,--target", o.target_c,
                     "Set point, whole degrees Celsius, -20 to 20 (with --off: where the warm-up "
                     "ramp ends, 20 unless given)");
    cool->add_option("--ramp", o.ramp_c_per_min,
                     "Move the set point one degree at a time at this many degrees per minute "
                     "(above 0 to 600); without it the set point goes at once");
    cool->add_flag("--wait", o.wait,
                   "Wait until the sensor stays within --tolerance of the set point for --settle "
                   "seconds");
    cool->add_option("--tolerance", o.tolerance_c, "Degrees Celsius, above 0 to 10")
        ->capture_default_str();
    cool->add_option("--settle", o.settle_s, "Seconds within the tolerance, 0 to 86400")
        ->capture_default_str();
    cool->add_option("--wait-limit", o.wait_limit_s,
                     "Give up waiting after this many seconds (exit status 1)")
        ->capture_default_str();
    cool->add_option("--power", o.power, "Cooler-power setting, 1 to 8")->capture_default_str();
    cool->add_flag("--off", o.off, "Warm up (at --ramp, if given), then switch the cooler off");
    cool->add_option("--interval", o.interval_s, "Seconds between readings, above 0 to 3600")
        ->capture_default_str();
    cool->add_flag("--json", o.json, "One JSON record per reading and per set point");
    cool->footer(footer);
    return cool;
}

int run_cool(const CoolOptions& o) {
    if (const std::string problem = check_options(o); !problem.empty()) {
        print_error(problem);
        return kExitUsage;
    }
    // Comes before the connect, so that a Ctrl-C while connecting is seen by the check below,
    // before any cooling command.
    catch_interrupts();
    int exit_code = kExitOk;
    auto camera = connect_camera(*parse_camera_name(o.camera), o.host_ip, exit_code);
    if (!camera) return exit_code;
    if (interrupt_flag().load()) {
        print_error("interrupted during the connect; the cooling was left as it was");
        return kExitInterrupted;
    }
    return CoolRun(o, camera->handle.get()).run();
}

}  // namespace lunvex::tool
