#include "capture_session.hpp"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "LunvexClientExtensions.h"
#include "camera_meta.hpp"
#include "camera_return.hpp"
#include "camera_units.hpp"
#include "output_folder.hpp"
#include "report.hpp"
#include "timed_start.hpp"

namespace lunvex::tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTemperatureEvery = std::chrono::seconds(5);
// Between the last check of a timed start and the library's own reading of the clock.
constexpr int64_t kTimedStartSendUs = 10'000;

uint32_t exposure_speed(const CaptureOptions& o) {
    // Fast mode streams until stopped; a timed start of several frames streams from its time.
    if (o.mode == Mode::Fast || (o.mode == Mode::Timed && o.frames != 1)) {
        return LUNVEX_SPEED_FAST;
    }
    return LUNVEX_SPEED_NORMAL;
}

bool streams(const CaptureOptions& o) {
    return exposure_speed(o) == LUNVEX_SPEED_FAST;
}

}  // namespace

void Output::line(const std::string& text) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (progress_shown_) std::fputs("\n", stdout);
    progress_shown_ = false;
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void Output::progress_line(const std::string& text) {
    const std::lock_guard<std::mutex> guard(lock_);
    // Clears to the end of the line, so a shorter line leaves nothing of the last.
    std::fprintf(stdout, "\r%s\033[K", text.c_str());
    std::fflush(stdout);
    progress_shown_ = true;
}

CaptureSession::CaptureSession(const CaptureOptions& options, Target target, Output& output,
                               const std::atomic<bool>& interrupted)
    : options_(options), target_(std::move(target)), output_(output), interrupted_(interrupted) {}

CaptureSession::~CaptureSession() {
    stop_.store(true);
    pool_.finish();
    if (acquisition_.joinable()) acquisition_.join();
    for (std::thread& writer : writers_) {
        if (writer.joinable()) writer.join();
    }
}

void CaptureSession::fail(int code, const std::string& message) {
    {
        const std::lock_guard<std::mutex> guard(error_lock_);
        if (exit_code_.load() != 0) return;  // the first failure is the one to report
        exit_code_.store(code);
        error_ = message;
    }
    stop_.store(true);
    print_error(message);
}

bool CaptureSession::prepare() {
    Connection connection = connect_target(target_, Purpose::Frames);
    if (!connection.camera) {
        exit_code_.store(connection.exit_code);
        return false;
    }
    camera_ = std::move(*connection.camera);
    if (interrupted_.load()) {
        exit_code_.store(kExitInterrupted);
        return false;
    }
    if (const std::string problem = apply_settings(); !problem.empty()) {
        fail(kExitCamera, problem);
        return false;
    }
    lunvex_camera* handle = camera_.handle.get();
    const std::string at = " of " + camera_.camera_ip;
    auto step = [&](const std::string& what, int32_t status) {
        if (status == 0) return true;
        fail(kExitCamera, status_message(what + at + " failed", status));
        return false;
    };
    // What the camera reports it was set to, not what was asked of it.
    std::string failed;
    if (const int32_t status =
            read_camera_meta(handle, camera_.camera_ip, base_, failed, &set_config_);
        !step(failed, status)) {
        return false;
    }
    base_.set_temp_c = options_.cooling_c;
    base_.image_type = options_.image_type;
    refresh_temperature();
    // Frames written from the ring: one per writer, so that a frame never waits in the ring
    // for a writer (a queue of frames there would wait until the ring comes round to them).
    const bool copies = options_.copy != RingCopy::Never;
    const unsigned direct = options_.copy == RingCopy::Always ? 0 : options_.writers;
    if (!pool_.allocate(copies ? options_.queue : 0, LUNVEX_FRAME_PIXELS, direct)) {
        fail(kExitCamera, "no memory for " + std::to_string(options_.queue) +
                              " frame buffers; try a smaller --queue");
        return false;
    }
    return true;
}

std::string CaptureSession::apply_settings() {
    CameraSettings settings;
    settings.speed = exposure_speed(options_);
    settings.exposure_s = options_.exposure_s;
    if (options_.gain_db)
        settings.gain = static_cast<uint16_t>(std::lround(*options_.gain_db * 10));
    if (options_.offset) settings.offset = static_cast<uint16_t>(*options_.offset);
    if (options_.cooling_c) settings.cooling_c = static_cast<int16_t>(*options_.cooling_c);
    return lunvex::tool::apply_settings(camera_.handle.get(), camera_.camera_ip, settings);
}

void CaptureSession::refresh_temperature() {
    // A failed read leaves the last value: the keyword is missing only when none ever came.
    lunvex::tool::refresh_temperature(camera_.handle.get(), base_);
    temperature_read_ = Clock::now();
}

void CaptureSession::read_statistics(lunvex_stream_statistics& out) const {
    if (lunvex_camera_get_stream_statistics(camera_.handle.get(), &out) != 0) out = {};
}

void CaptureSession::start() {
    read_statistics(at_start_);
    watch_.begin(camera_.handle.get());
    began_ = Clock::now();
    // Named, so that top, perf and the benchmark tell the copy's and the disk's share apart.
    for (unsigned i = 0; i < options_.writers; ++i) {
        writers_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "lunvex-write");
            write_frames();
        });
    }
    acquiring_.store(true);
    acquisition_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "lunvex-copy");
        acquire();
    });
}

void CaptureSession::join() {
    if (acquisition_.joinable()) acquisition_.join();
    for (std::thread& writer : writers_) writer.join();
    writers_.clear();
}

int32_t CaptureSession::start_exposures() {
    lunvex_camera* handle = camera_.handle.get();
    switch (options_.mode) {
        case Mode::Fast:
        case Mode::Normal:
            return lunvex_camera_start_exposure(handle);
        case Mode::Timed:
            // The capture checked the start once connected; a stall since then is told in
            // the same words, not as the library's bare range error.
            if (const auto problem = timed_start_too_close(options_.at, options_.start_time_us,
                                                           host_clock_us(), options_.began_us,
                                                           kTimedStartSendUs, camera_.camera_ip)) {
                fail(kExitUsage, *problem);
                return LUNVEX_ERANGE;
            }
            return lunvex_camera_start_exposure_at_time_us(handle, options_.start_time_us);
        case Mode::Trigger:
            return lunvex_camera_arm_single_electrical_trigger(handle);
    }
    return LUNVEX_EINVAL;
}

// Starts what the next frame needs: the exposures once, and in normal and trigger mode an
// exposure or an arm for every frame.
bool CaptureSession::begin_frame(bool first) {
    const bool once_per_frame = options_.mode == Mode::Normal || options_.mode == Mode::Trigger;
    if (!first && !once_per_frame) return true;
    if (const int32_t status = start_exposures(); status != 0) {
        const std::string problem =
            status_message("exposure start of " + camera_.camera_ip + " failed", status);
        // A timed start refused for its time is no camera gone away.
        if (options_.reconnect && exit_code_.load() == 0 && status == LUNVEX_ETIMEDOUT) {
            return ride_out(problem);
        }
        fail(kExitCamera, problem);
        return false;
    }
    return true;
}

WaitVerdict CaptureSession::judge(int32_t status, const lunvex_frame_info& info) {
    const WaitVerdict verdict =
        watch_.judge(camera_.handle.get(), status, info, options_.mode == Mode::Trigger,
                     [this] { return stopping(); });
    if (verdict == WaitVerdict::Take) {
        counts_.completed_at_take.store(
            carried_.completed +
            watch_.completed(at_start_, FrameWatch::look(camera_.handle.get())));
    }
    return verdict;
}

void CaptureSession::report_broken() {
    if (!output_.frame_lines()) return;
    JsonObject json;
    json.add("event", "frame").add("camera", camera_.camera_ip).add("status", "broken");
    if (options_.reconnect) json.add("reconnect", reconnects_.load());
    output_.line(output_.json() ? json.str() : "frame broken " + camera_.camera_ip);
}

// Only a camera that answers no command is gone; one that answers but whose frames never
// reach this host has a stream problem, which the message says.
std::string CaptureSession::no_frame_reason(int32_t status) {
    lunvex_temp_power thermal{};
    if (status == LUNVEX_ETIMEDOUT &&
        lunvex_camera_get_temp_power(camera_.handle.get(), &thermal) == 0) {
        return "no frame from " + camera_.camera_ip +
               ": no pixel datagram came within the frame's wait, though the camera answers "
               "commands";
    }
    return status_message("no frame from " + camera_.camera_ip +
                              (status == LUNVEX_ETIMEDOUT ? " (the camera went silent)" : ""),
                          status);
}

void CaptureSession::report_no_frame(int32_t status) {
    fail(kExitCamera, no_frame_reason(status));
}

void CaptureSession::acquire() {
    lunvex_camera* handle = camera_.handle.get();
    bool first = true;
    bool start = true;
    // A timed start of one frame brings that frame and no other, complete or broken.
    const bool single = options_.mode == Mode::Timed && !streams(options_);
    const auto deadline =
        options_.duration_s > 0
            ? began_ + std::chrono::microseconds(static_cast<int64_t>(options_.duration_s * 1e6))
            : Clock::time_point::max();
    while (!stopping() && wants_more()) {
        if (Clock::now() >= deadline) break;
        if (start && !begin_frame(first)) break;
        first = false;
        start = false;
        lunvex_frame_info info{};
        const int32_t status = lunvex_camera_read_frame_ready_event(handle, &info);
        if (status == LUNVEX_ETIMEDOUT && stopping()) break;
        const WaitVerdict verdict = judge(status, info);
        if (verdict == WaitVerdict::WaitAgain) continue;
        if (verdict == WaitVerdict::CheckCamera || verdict == WaitVerdict::Failed) {
            if (options_.reconnect && status == LUNVEX_ETIMEDOUT && !stopping()) {
                // Back, its exposures started again: the wait goes on for the next frame.
                if (ride_out(no_frame_reason(status))) continue;
                break;
            }
            report_no_frame(status);
            break;
        }
        start = true;
        frame_event(verdict != WaitVerdict::Broken);
        if (verdict == WaitVerdict::Broken) {
            report_broken();
            if (single) break;
            continue;
        }
        take(info);
        if (Clock::now() - temperature_read_ >= kTemperatureEvery) refresh_temperature();
    }
    // Counted before the stop: frames the camera sends after the capture ended are not part
    // of it. A frame given up that the receiver ended meanwhile is settled first, so that it
    // is counted once.
    watch_.settle_given_up(handle);
    read_statistics(at_end_);
    ended_at_ = Clock::now();
    ended_.store(true);
    acquiring_.store(false);
    pool_.finish();
    if (streams(options_)) lunvex_camera_stop_exposure(camera_.handle.get());
}

void CaptureSession::report_skipped(const char* why, uint64_t timestamp, uint64_t reconnect) {
    if (!output_.frame_lines()) return;
    JsonObject json;
    json.add("event", "frame")
        .add("camera", camera_.camera_ip)
        .add("status", "skipped")
        .add("reason", why)
        .add("timestamp_us", timestamp);
    if (options_.reconnect) json.add("reconnect", reconnect);
    output_.line(output_.json() ? json.str()
                                : std::string("frame skipped ") + camera_.camera_ip + ": " + why);
}

// A frame written from the ring and lost to an overwrite is replaced while the capture runs.
// Once the capture has its frames it ends at once, so that the camera stops without a frame
// more; one lost after that is counted skipped like any other.
bool CaptureSession::wants_more() const {
    return options_.frames == 0 || counts_.accepted.load() - counts_.overwritten.load() <
                                       static_cast<uint64_t>(options_.frames);
}

void CaptureSession::take(const lunvex_frame_info& info) {
    lunvex_camera* handle = camera_.handle.get();
    counts_.handled.fetch_add(1);
    auto skipped = [&](std::atomic<uint64_t>& counter, const char* why) {
        counter.fetch_add(1);
        report_skipped(why, info.timestamp, reconnects_.load());
    };
    FrameBuffer* buffer = pool_.take_direct(options_.copy == RingCopy::Auto);
    if (buffer == nullptr && options_.copy != RingCopy::Never) buffer = pool_.take_free();
    if (buffer == nullptr) return skipped(counts_.skipped_disk, "the disk fell behind");
    lunvex_slot_state before{};
    lunvex_slot_state after{};
    uint16_t* pixels = nullptr;
    size_t size = 0;
    if (lunvex_camera_get_slot_state(handle, info.slot, &before) != 0 || before.complete == 0 ||
        before.timestamp != info.timestamp ||
        lunvex_camera_get_frame_data(handle, &info, &pixels, &size) != 0) {
        pool_.give_back(buffer);
        return skipped(counts_.skipped_copy, "overwritten before the copy");
    }
    if (buffer->pixels) {
        std::memcpy(buffer->pixels.get(), pixels, size * sizeof(uint16_t));
        // The copy's loads before the second look at the slot: a later frame's pixels in the
        // copy imply its begin, which the look then sees.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (lunvex_camera_get_slot_state(handle, info.slot, &after) != 0 ||
            after.sequence != before.sequence) {
            pool_.give_back(buffer);
            return skipped(counts_.skipped_copy, "overwritten during the copy");
        }
    } else {
        // Written from the slot; the writer looks at the slot again once the file is written.
        buffer->source = pixels;
        buffer->slot = info.slot;
        buffer->sequence = before.sequence;
    }
    const uint64_t number = counts_.accepted.fetch_add(1) + 1;
    buffer->meta = base_;
    buffer->meta.frame_number = number;
    buffer->meta.timestamp_us = info.timestamp;
    buffer->reconnect = reconnects_.load();
    count_gap(info.timestamp);
    NameFields fields{number, base_.serial, camera_.camera_ip,
                      static_cast<int64_t>(info.timestamp)};
    buffer->name = *expand_name(options_.name, fields);
    pool_.push_ready(buffer);
}

void CaptureSession::write_frames() {
    while (FrameBuffer* buffer = pool_.pop_ready()) {
        // After a failed write the disk is no place for more: the rest is skipped, not tried.
        if (stop_.load() && exit_code_.load() == kExitOutput) {
            counts_.skipped_disk.fetch_add(1);
            pool_.give_back(buffer);
            continue;
        }
        write_one(buffer);
    }
}

void CaptureSession::write_one(FrameBuffer* buffer) {
    lunvex_camera* handle = camera_.handle.get();
    StillIntact intact;
    if (buffer->source != nullptr) {
        intact = [&] {
            // The write's loads of the slot before the look at it, as for the copy.
            std::atomic_thread_fence(std::memory_order_acquire);
            lunvex_slot_state after{};
            return lunvex_camera_get_slot_state(handle, buffer->slot, &after) == 0 &&
                   after.sequence == buffer->sequence;
        };
    }
    std::string problem;
    uint64_t stored = 0;
    const uint16_t* pixels = buffer->source != nullptr ? buffer->source : buffer->pixels.get();
    // A frame the ring lapped while it waited for this writer is not written at all.
    const int error = intact && !intact() ? kFrameOverwritten
                                          : write_frame(options_.format, options_.compression,
                                                        options_.out, buffer->name, pixels,
                                                        buffer->meta, problem, &stored, intact);
    const uint64_t number = buffer->meta.frame_number;
    const std::string file =
        path_in(options_.out, buffer->name + extension_of(options_.format, options_.compression));
    const uint64_t timestamp = buffer->meta.timestamp_us;
    const uint64_t reconnect = buffer->reconnect;
    if (error == kFrameOverwritten) {
        // Counted before the place goes back, which may end the capture's wait for it.
        counts_.overwritten.fetch_add(1);
        counts_.skipped_copy.fetch_add(1);
        pool_.give_back(buffer);
        return report_skipped("overwritten during the write", timestamp, reconnect);
    }
    pool_.give_back(buffer);
    if (error != 0) {
        counts_.skipped_disk.fetch_add(1);
        fail(kExitOutput, problem);
        return;
    }
    counts_.written.fetch_add(1);
    counts_.bytes_written.fetch_add(LUNVEX_FRAME_BYTES);
    counts_.bytes_stored.fetch_add(stored);
    if (!output_.frame_lines()) return;
    // Not "/" + to_string(): GCC 12 at -O3 reads that as an overlapping copy (-Wrestrict).
    std::string of;
    if (options_.frames > 0) of.append("/").append(std::to_string(options_.frames));
    JsonObject json;
    json.add("event", "frame")
        .add("camera", camera_.camera_ip)
        .add("frame", number)
        .add("status", "written")
        .add("file", file)
        .add("timestamp_us", timestamp);
    if (options_.reconnect) json.add("reconnect", reconnect);
    output_.line(output_.json() ? json.str()
                                : "frame " + std::to_string(number) + of + " written " +
                                      camera_.camera_ip + " " + file);
}

// The capture's own time, without the camera's settling pause after a stop.
double CaptureSession::seconds() const {
    const Clock::time_point end = ended_.load() ? ended_at_ : Clock::now();
    return std::chrono::duration<double>(end - began_).count();
}

// The counts at the capture's end once it ended, the counts now while it runs.
lunvex_stream_statistics CaptureSession::current() const {
    lunvex_stream_statistics now = at_end_;
    if (!ended_.load()) read_statistics(now);
    return now;
}

CaptureSession::StreamTotals CaptureSession::live_counts(
    const lunvex_stream_statistics& now) const {
    StreamTotals live;
    live.completed = watch_.completed(at_start_, now);
    live.broken = watch_.broken(at_start_, now);
    live.datagrams_received = now.datagrams_received - at_start_.datagrams_received;
    live.datagrams_missing = now.datagrams_missing - at_start_.datagrams_missing;
    live.datagrams_dropped = now.datagrams_dropped - at_start_.datagrams_dropped;
    return live;
}

CaptureSession::StreamTotals CaptureSession::totals() const {
    const std::shared_lock<std::shared_mutex> hold(link_lock_);
    StreamTotals sum = carried_;
    if (!live_) return sum;
    const StreamTotals live = live_counts(current());
    sum.completed += live.completed;
    sum.broken += live.broken;
    sum.datagrams_received += live.datagrams_received;
    sum.datagrams_missing += live.datagrams_missing;
    sum.datagrams_dropped += live.datagrams_dropped;
    return sum;
}

CaptureSession::Link CaptureSession::link() const {
    Link link{std::shared_lock<std::shared_mutex>(link_lock_), nullptr};
    if (live_) link.camera = camera_.handle.get();
    return link;
}

uint64_t CaptureSession::completed() const {
    return totals().completed;
}

uint64_t CaptureSession::broken() const {
    return totals().broken;
}

// Every complete frame is taken or passed over for a newer one; one taken is written, skipped
// for the disk or the copy, or still on its way to the disk. Frames completed after the
// newest one taken count as passed over only once the capture ended.
uint64_t CaptureSession::skipped_now() const {
    const uint64_t upto = ended_.load() ? completed() : counts_.completed_at_take.load();
    const uint64_t handled = counts_.handled.load();
    const uint64_t passed = upto > handled ? upto - handled : 0;
    return counts_.skipped_disk.load() + counts_.skipped_copy.load() + passed;
}

}  // namespace lunvex::tool

namespace lunvex::tool {

// Every frame the camera sent is written, broken or skipped: what was completed and not
// written was skipped, and the disk's share of that is counted where it happened.
std::string CaptureSession::summary_line() const {
    const uint64_t done = completed();
    const uint64_t written = counts_.written.load();
    const uint64_t skipped = skipped_now();
    const uint64_t disk = std::min(skipped, counts_.skipped_disk.load());
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s: %llu frames sent, %llu written, %llu broken, %llu skipped (%llu for the "
                  "disk, %llu for the copy), %.1f s",
                  camera_.camera_ip.c_str(), static_cast<unsigned long long>(done + broken()),
                  static_cast<unsigned long long>(written),
                  static_cast<unsigned long long>(broken()),
                  static_cast<unsigned long long>(skipped), static_cast<unsigned long long>(disk),
                  static_cast<unsigned long long>(skipped - disk), seconds());
    std::string line = text;
    if (options_.reconnect) {
        line += reconnect_summary();
    } else if (const uint64_t missed = missed_.load(); missed > 0) {
        line += ", " + std::to_string(missed) + (missed == 1 ? " frame" : " frames") +
                " missed (a gap in the camera's frame times)";
    }
    if (const double ratio = compression_ratio(); ratio > 0) {
        std::snprintf(text, sizeof text, ", Rice compression %.2f:1", ratio);
        line += text;
    }
    return line;
}

// The frames' bytes over the bytes their compressed files hold; 0 without compression or
// before the first file.
double CaptureSession::compression_ratio() const {
    const uint64_t stored = counts_.bytes_stored.load();
    if (options_.compression == fits::Compression::None || stored == 0) return 0;
    return static_cast<double>(counts_.bytes_written.load()) / static_cast<double>(stored);
}

std::string CaptureSession::summary_json() const {
    const uint64_t done = completed();
    const uint64_t written = counts_.written.load();
    const uint64_t skipped = skipped_now();
    const uint64_t disk = std::min(skipped, counts_.skipped_disk.load());
    const StreamTotals now = totals();
    JsonObject json;
    json.add("camera", camera_.camera_ip)
        .add("serial", base_.serial)
        .add("sent", done + broken())
        .add("written", written)
        .add("broken", broken())
        .add("skipped", skipped)
        .add("skipped_disk", disk)
        .add("skipped_copy", skipped - disk)
        .add("bytes_written", counts_.bytes_written.load())
        .add("seconds", seconds())
        .add("datagrams_received", now.datagrams_received)
        .add("datagrams_missing", now.datagrams_missing)
        .add("datagrams_dropped", now.datagrams_dropped)
        .add("error", error_);
    if (!options_.reconnect && missed_.load() > 0) json.add("missed", missed_.load());
    if (options_.reconnect) {
        json.add("reconnects", reconnects_.load())
            .add("missed", missed_.load())
            .add("away_seconds", static_cast<double>(away_ms_.load()) / 1000.0);
    }
    if (options_.compression != fits::Compression::None) {
        json.add("bytes_stored", counts_.bytes_stored.load())
            .add("compression_ratio", compression_ratio());
    }
    return json.str();
}

}  // namespace lunvex::tool
