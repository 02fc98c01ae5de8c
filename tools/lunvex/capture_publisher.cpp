/*
 * Publishes one status record per camera for as long as a capture runs. The constructor clears out
 * old records, writes the first ones while no session is attached yet, and then starts a thread
 * that refreshes and rewrites them until finish() stops it. The entries pass from the constructing
 * thread to that thread, and after the join to the caller of finish(), so their status needs no
 * lock. Only the stop flag and the session pointers, which attach() sets while the thread runs,
 * are guarded.
 */
#include "capture_publisher.hpp"

#include <unistd.h>

#include <chrono>

#include "LunvexClientExtensions.h"
#include "report.hpp"
#include "timed_start.hpp"

namespace lunvex::tool {
namespace {

constexpr auto kRefreshEvery = std::chrono::seconds(1);
// An ended record is kept a while for the monitors that follow it, then made room for.
constexpr int64_t kKeepEndedUs = 60'000'000;

const char* mode_name(Mode mode) {
    switch (mode) {
        case Mode::Normal:
            return "normal";
        case Mode::Fast:
            return "fast";
        case Mode::Timed:
            return "timed";
        case Mode::Trigger:
            return "trigger";
    }
    return "";
}

}  // namespace

CapturePublisher::CapturePublisher(const CaptureOptions& options, const Targets& targets) {
    std::string problem;
    folder_ = StatusFolder::open(problem);
    // Without a folder no entry and no thread exist, so attach() has nothing to set and finish()
    // returns at once.
    if (!folder_) {
        print_error("the capture's figures are not published for lunvex monitor: " + problem);
        return;
    }
    remove_finished();
    const int64_t pid = ::getpid();
    const std::optional<uint64_t> started = process_start(pid);
    for (const auto& [camera, host] : targets) {
        Entry entry;
        entry.file = status_file_name(pid, camera);
        entry.status.camera_ip = camera;
        entry.status.host_ip = host;
        entry.status.pid = pid;
        entry.status.process_start = started.value_or(0);
        entry.status.net_namespace = net_namespace();
        entry.status.mode = mode_name(options.mode);
        entry.status.frames_wanted = options.frames;
        entries_.push_back(std::move(entry));
    }
    for (Entry& entry : entries_) {
        refresh(entry, false);
        publish(entry);
    }
    thread_ = std::thread([this] { run(); });
}

CapturePublisher::~CapturePublisher() {
    finish();
}

void CapturePublisher::attach(const std::vector<std::unique_ptr<CaptureSession>>& sessions) {
    const std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < entries_.size() && i < sessions.size(); ++i) {
        entries_[i].session = sessions[i].get();
    }
}

void CapturePublisher::finish() {
    // Also true after an earlier finish(), so the destructor does not write the last records
    // twice.
    if (!thread_.joinable()) return;
    {
        // Set under the lock, or the thread could test the flag, miss the notification and sleep a
        // whole period more.
        const std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The camera is not asked again: the last readings stand beside the final counts.
    for (Entry& entry : entries_) {
        refresh(entry, false);
        entry.status.ended = true;
        publish(entry);
    }
}

void CapturePublisher::run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!wake_.wait_for(guard, kRefreshEvery, [this] { return stop_; })) {
        // refresh() takes this same lock, which is not recursive, and a slow camera must not hold
        // up attach() or finish().
        guard.unlock();
        for (Entry& entry : entries_) {
            refresh(entry, true);
            publish(entry);
        }
        guard.lock();
    }
}

void CapturePublisher::refresh(Entry& entry, bool read_camera) {
    const CaptureSession* session = nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        session = entry.session;
    }
    CaptureStatus& s = entry.status;
    const int64_t now = host_clock_us();
    // A capture reconnecting has no connection to read; the record shows it so.
    const CaptureSession::Link link = session != nullptr ? session->link() : CaptureSession::Link{};
    if (session != nullptr && link.camera == nullptr) s.connected = false;
    if (link.camera != nullptr) {
        // `link` keeps its shared lock until refresh() returns, so a reconnect cannot disconnect
        // this handle between the calls below.
        lunvex_camera* handle = link.camera;
        s.connected = true;
        s.host_ip = session->host_ip();
        s.serial = session->serial();
        if (read_camera) {
            lunvex_temp_power thermal{};
            lunvex_alarms alarms{};
            s.failure = lunvex_camera_get_temp_power(handle, &thermal);
            // Asked only if the first read succeeded. If either fails, the earlier temperature,
            // power and alarms stay in the record with `answered` false.
            if (s.failure == 0) s.failure = lunvex_camera_get_alarms(handle, &alarms);
            s.answered = s.failure == 0;
            if (s.answered) {
                s.temperature_c = thermal.temperature;
                s.cooler_power_percent = thermal.power;
                s.alarms = alarm_words(alarms);
            }
        }
        lunvex_stream_statistics stream{};
        if (lunvex_camera_get_stream_statistics(handle, &stream) == 0) {
            // The rate since the previous refresh: 40 to 60 frames in 1,250,000 us gives 16 per
            // second. After a reconnect the count can be lower than before; the old rate then
            // stays for that round, as the unsigned difference would wrap.
            if (s.updated_us != 0 && now > s.updated_us &&
                stream.frames_completed >= s.frames_completed) {
                s.frames_per_second =
                    static_cast<double>(stream.frames_completed - s.frames_completed) /
                    (static_cast<double>(now - s.updated_us) / 1e6);
            }
            s.frames_completed = stream.frames_completed;
            s.frames_broken = stream.frames_broken;
            s.datagrams_dropped = stream.datagrams_dropped;
        }
        s.frames_written = session->counts().written.load();
        s.frames_skipped =
            session->counts().skipped_disk.load() + session->counts().skipped_copy.load();
    }
    // Set after the rate, which needs the previous time.
    s.updated_us = now;
    ++s.sequence;
}

void CapturePublisher::publish(Entry& entry) {
    if (!folder_) return;
    std::string problem;
    // The write comes first in the condition, so it is tried every round even after a failure has
    // been reported.
    if (!folder_->write(entry.file, status_json(entry.status), problem) && !reported_) {
        reported_ = true;
        print_error("the capture's figures are not published for lunvex monitor: " + problem);
    }
}

// Records of captures that ended a while ago or died, and temporary files left behind.
void CapturePublisher::remove_finished() const {
    const int64_t now = host_clock_us();
    for (const std::string& name : folder_->names()) {
        const std::optional<std::string> text = folder_->read(name);
        const std::optional<CaptureStatus> status = text ? parse_status(*text) : std::nullopt;
        // What cannot be read or parsed is left in place here.
        if (!status) continue;
        // The start time is compared as well, because the system may have given the pid to another
        // process.
        const bool runs = process_start(status->pid) == status->process_start;
        // An ended record 59 s old stays and one 61 s old goes, whether or not its process still
        // runs.
        if ((status->ended && now - status->updated_us > kKeepEndedUs) ||
            (!status->ended && !runs)) {
            folder_->remove(name);
        }
    }
    folder_->remove_leftovers();
}

}  // namespace lunvex::tool
