/*
 * Turns one line of operator text into a change to the selected camera or a report on it. run()
 * splits off the verb, holds the line to one value except for "fault", and hands over to a method
 * that checks its argument before it touches the camera. The fault plans are kept here beside the
 * cameras under the same index; fault() edits a copy and stores it only once accepted, and the
 * reports read the stored one. A timed silence outlives its command: mute() notes a deadline, and
 * the caller must keep calling tick() for the camera to speak again.
 */
#include "operator_console.hpp"

#include <cstdio>
#include <sstream>

#include "checked_number.hpp"
#include "fault_text.hpp"
#include "protocol/exposure_codec.hpp"
#include "protocol/pixel_format.hpp"
#include "send_failure_text.hpp"

namespace lunvex::camsim {
namespace {

// Zero is refused as 1001 is. The upper bound also limits how long one line can hold the caller,
// since frames() sends them all before it answers.
constexpr Range<uint64_t> kFrameCommandRange{1, 1000};

// Text beyond 511 characters is cut off without notice, which is one reason to build long answers
// from several calls. The values go through C varargs, so a std::string must be passed as its
// c_str().
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Refusals begin alike, so that a script reading the control socket can tell them apart.
Answer refused(std::string text) {
    return {"error: " + std::move(text) + "\n", false, false};
}

// Both helpers add the closing line feed, so their callers pass text without one. Answers made of
// several finished lines, as in status() and faults(), are returned directly instead, or they
// would end in a blank line.
Answer said(std::string text) {
    return {std::move(text) + "\n", true, false};
}

const char* state_name(uint8_t state) {
    switch (state) {
        case 0:
            return "idle";
        case 1:
            return "exposing-or-streaming";
        case 2:
            return "armed-or-waiting";
        default:
            return "unknown";
    }
}

const char* speed_name(uint8_t speed) {
    return speed == LUNVEX_SPEED_FAST     ? "fast"
           : speed == LUNVEX_SPEED_NORMAL ? "normal"
                                          : "normal-long";
}

// A verb's single argument: the rest of the line, which must be one word or nothing.
bool one_argument(std::istringstream& words, std::string& argument) {
    // With no word left, this fails and leaves `argument` empty, and the second extraction fails
    // too: a missing value passes and shows as an empty string. "5 6" leaves "6" for `extra` and
    // is turned down.
    words >> argument;
    std::string extra;
    return !(words >> extra);
}

}  // namespace

const char* const kConsoleHelp =
    "operator commands (one per line):\n"
    "  status                  everything the selected camera holds\n"
    "  trigger                 fires the trigger armed by command (4, 5): one exposure\n"
    "  alarm WORD              the alarm word (7, 0) reports, 0 to 0xffffffff\n"
    "  ambient C               ambient temperature in degrees Celsius, -50 to 60\n"
    "  frame [COUNT]           sends COUNT frames now (1 to 1000, 1) and the rate achieved\n"
    "  fault TEXT              adds a fault (below); \"fault clear\" removes them all\n"
    "  faults                  lists the faults in force\n"
    "  camera [N]              selects camera N (1 to --cameras) for the commands that follow\n"
    "  help                    this list\n"
    "  quit                    stops every camera and ends the program\n";

// key=value words, so that scripts can read them; the first line's start is what tools read
// since the first versions and stays as it is.
std::string status_text(const sim::CameraStatus& s, const sim::FaultPlan& plan) {
    const lunvex_exposure_config exposure =
        protocol::exposure_config_from_payload(s.exposure.data());
    std::string text = format(
        "camera=%s host=%s up=%d reboots=%u silent=%d serial=%llu stored_camera=%s "
        "stored_host=%s\n",
        s.camera_ip.c_str(), s.host_ip.c_str(), s.up ? 1 : 0, s.reboots, s.silent ? 1 : 0,
        static_cast<unsigned long long>(s.serial_number), s.stored_camera_ip.c_str(),
        s.stored_host_ip.c_str());
    text += format(
        "exposure_ms=%u delay_ms=%u black_level=%u gain=%u gain_flag=%u mode=%u (%s) "
        "exposure_state=%u (%s)\n",
        exposure.exposure_ms, exposure.exposure_delay_ms, exposure.black_level, exposure.gain,
        exposure.gain_flag, exposure.exposure_speed, speed_name(exposure.exposure_speed),
        exposure.exposure_state, state_name(exposure.exposure_state));
    text += format(
        "cooling=%s set_point_c=%.1f cooling_option=%u temperature_c=%.2f power_pct=%.1f "
        "ambient_c=%.1f\n",
        s.cooling ? "on" : "off", s.set_point, s.cooling_option,
        static_cast<double>(s.thermal.temperature), static_cast<double>(s.thermal.power),
        s.ambient);
    text += format("alarms=0x%08x clock_us=%llu frames=%zu send_failures=%llu\n", s.alarms,
                   static_cast<unsigned long long>(s.camera_time_us), s.frames_sent,
                   static_cast<unsigned long long>(s.send_failures.count));
    // This line is there only after a failure, so a reader of the status has to look for the key
    // and not count lines.
    if (s.send_failures.count > 0)
        text += "latest_send_failure=" + send_failure_text(s.send_failures) + "\n";
    const auto faults = describe_faults(plan);
    // The count comes first, so that a reader knows how many of the indented lines that follow
    // belong to the faults.
    text += "faults=" + std::to_string(faults.size()) + "\n";
    for (const auto& line : faults) text += "  " + line + "\n";
    return text;
}

// The list needs at least one camera, since camera() dereferences the selected entry unchecked.
// The deadlines are sized from the member `cameras_`, as the parameter has been moved from by
// then; this relies on `cameras_` being declared first.
OperatorConsole::OperatorConsole(std::vector<sim::CameraSimulator*> cameras,
                                 std::vector<sim::FaultPlan> plans)
    : cameras_(std::move(cameras)), plans_(std::move(plans)), muted_until_(cameras_.size()) {
    // Brings the plans to one per camera, with default plans where too few were given, so that an
    // index valid for `cameras_` is valid here too.
    plans_.resize(cameras_.size());
}

Answer OperatorConsole::run(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    // Whatever follows the verb, leading space included: "frame 10" gives the verb "frame" and the
    // rest " 10", from which one_argument() takes "10".
    std::string rest;
    std::getline(words, rest);
    std::istringstream arguments(rest);
    std::string argument;
    if (verb.empty()) return {"", true, false};
    // Must come before the check for a single value, because a fault's text may run to several
    // words.
    if (verb == "fault") return fault(rest);
    const bool single = one_argument(arguments, argument);
    if (!single) return refused(verb + ": one value at most");
    const bool bare = argument.empty();
    if ((verb == "quit" || verb == "exit") && bare) return {"bye\n", true, true};
    if (verb == "help") return {std::string(kConsoleHelp) + "\n" + kFaultHelp, true, false};
    if (verb == "status" && bare) return status();
    if (verb == "faults" && bare) return faults();
    if (verb == "trigger" && bare)
        return camera().fire_trigger() ? said("trigger fired") : refused("trigger not armed");
    if (verb == "alarm") return alarm(argument);
    if (verb == "ambient") return ambient(argument);
    if (verb == "frame") return frames(argument);
    if (verb == "camera") return select(argument);
    // These verbs get this far only with a value, since their bare forms returned above; without
    // this check they would be called unknown.
    if (verb == "status" || verb == "faults" || verb == "trigger" || verb == "quit")
        return refused(verb + ": takes no value");
    return refused("unknown command '" + verb + "' (help lists them)");
}

Answer OperatorConsole::status() {
    std::string text;
    // With a single camera there is no heading, and the answer begins with "camera=" straight
    // away.
    if (cameras_.size() > 1) text = format("camera %zu of %zu\n", selected_ + 1, cameras_.size());
    return {text + status_text(camera().status(), plans_[selected_]), true, false};
}

Answer OperatorConsole::alarm(const std::string& word) {
    std::string why;
    // Read as 64 bits and held to the 32-bit range here, so that 0x100000000 is refused instead of
    // being cut to 0 by the casts below.
    const auto value = read_unsigned(word, {0, UINT32_MAX}, why);
    if (!value) return refused(refusal("alarm", word, why));
    camera().set_alarms(static_cast<uint32_t>(*value));
    return said(format("alarm word 0x%08x", static_cast<unsigned>(*value)));
}

Answer OperatorConsole::ambient(const std::string& text) {
    std::string why;
    const auto celsius = read_real(text, {-50.0, 60.0}, why);
    if (!celsius) return refused(refusal("ambient", text, why));
    camera().set_ambient(*celsius);
    return said(format("ambient %.2f C", *celsius));
}

Answer OperatorConsole::frames(const std::string& text) {
    std::string why;
    const auto count =
        text.empty() ? std::optional<uint64_t>(1) : read_unsigned(text, kFrameCommandRange, why);
    if (!count) return refused(refusal("frame", text, why));
    // The clock covers the sending loop alone. `sent` counts the frames that went out, so when an
    // interruption or a failed send ends the loop early, the answer reports and rates just those.
    const auto begin = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (sent < *count && !(interrupted_ && interrupted_()) && camera().send_frame()) ++sent;
    if (sent == 0) return refused("frame: the camera is down");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Pixel bytes only: packet headers are left out, so the load on the link is higher than the
    // rate reported.
    const double bits =
        8.0 * static_cast<double>(protocol::kFrameBytes) * static_cast<double>(sent);
    return said(format("sent %llu frame(s) in %.3f s: %.2f Gbit/s of pixel data",
                       static_cast<unsigned long long>(sent), seconds,
                       seconds > 0 ? bits / seconds / 1e9 : 0.0));
}

Answer OperatorConsole::fault(const std::string& text) {
    // Works on a copy, so that either refusal below leaves the plan in force untouched.
    sim::FaultPlan plan = plans_[selected_];
    const FaultChange change = apply_fault(text, plan);
    if (!change.error.empty()) return refused(change.error);
    // Looks at the whole resulting plan, not just at the fault being added.
    if (needs_stranger(plan) && camera().config().stranger_ip.empty())
        return refused("fault: a stranger's faults need --stranger-ip at the start");
    plans_[selected_] = plan;
    // A timed silence lives in the camera's flags and a deadline here, so this path goes to mute()
    // and hands the camera no plan.
    if (change.mute_ms) {
        mute(selected_, *change.mute_ms, change.unplug);
        return said(
            format(change.unplug ? "unplugged for %u ms" : "silent for %u ms", *change.mute_ms));
    }
    camera().set_fault_plan(plan);
    return said("faults " + (change.summary.empty() ? std::string("none") : change.summary));
}

Answer OperatorConsole::faults() {
    const auto lines = describe_faults(plans_[selected_]);
    if (lines.empty()) return said("faults none");
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return {text, true, false};
}

Answer OperatorConsole::select(const std::string& text) {
    if (text.empty()) return said(format("camera %zu of %zu", selected_ + 1, cameras_.size()));
    std::string why;
    const auto number = read_unsigned(text, {1, cameras_.size()}, why);
    if (!number) return refused(refusal("camera", text, why));
    // Operators count from 1, the vectors from 0: "2" selects index 1. The range above refuses 0,
    // which would wrap around here.
    selected_ = static_cast<size_t>(*number - 1);
    return said(format("camera %zu of %zu: %s", selected_ + 1, cameras_.size(),
                       camera().camera_ip().c_str()));
}

void OperatorConsole::mute(size_t index, unsigned ms, bool unplug) {
    cameras_[index]->set_silent(true);
    if (unplug) cameras_[index]->set_unplugged(true);
    // A new call replaces the old deadline and does not add to it: 5000 ms, followed one second
    // later by 1000 ms, ends two seconds after the first call.
    muted_until_[index] = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

std::optional<std::chrono::milliseconds> OperatorConsole::tick() {
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::milliseconds> next;
    for (size_t i = 0; i < cameras_.size(); ++i) {
        auto& until = muted_until_[i];
        if (!until) continue;
        if (*until <= now) {
            // Both flags are cleared whichever were set, since the deadline does not record
            // whether the silence came with an unplug.
            cameras_[i]->set_silent(false);
            cameras_[i]->set_unplugged(false);
            until.reset();
            continue;
        }
        // Rounded up, as callers use the result as a wait: 0.4 ms left gives 1 ms, where rounding
        // down would give 0 and have them spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
        if (!next || left < *next) next = left;
    }
    return next;
}

}  // namespace lunvex::camsim
