// What a running capture publishes about each of its cameras for `lunvex monitor`, which
// cannot connect beside it (a camera takes one connection): the record, its JSON text, and the
// judgement whether a record read back is a live capture's. Pure functions; the folder and
// the files are status_folder's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lunvex::tool {

struct CaptureStatus {
    std::string camera_ip;
    std::string host_ip;  // empty until the capture is connected
    uint64_t serial = 0;  // 0 until it is known
    // Who publishes: a process is known by its number and its start time (clock ticks after
    // boot), so that a number used again by a later process does not pass for it.
    int64_t pid = 0;
    uint64_t process_start = 0;
    uint64_t net_namespace = 0;  // a camera address names a camera in one network namespace
    uint64_t sequence = 0;
    int64_t updated_us = 0;  // host clock, microseconds since 1970
    bool connected = false;
    bool ended = false;
    std::string mode;
    int64_t frames_wanted = 0;
    // The camera, when the last reads of temperature and alarms got an answer.
    bool answered = false;
    int32_t failure = 0;  // the status of the read that got none
    double temperature_c = 0;
    double cooler_power_percent = 0;
    std::string alarms;  // words, space-separated; "none" when none is active
    // The stream since the connect, as the library counts it, and the capture's own counts.
    double frames_per_second = 0;
    uint64_t frames_completed = 0;
    uint64_t frames_broken = 0;
    uint64_t datagrams_dropped = 0;
    uint64_t frames_written = 0;
    uint64_t frames_skipped = 0;
};

// The record as one line of JSON.
std::string status_json(const CaptureStatus& status);

// The record of a JSON text, nullopt for anything that is not a whole record of this format.
std::optional<CaptureStatus> parse_status(std::string_view text);

// A record is older than this when its capture no longer refreshes it (the capture refreshes
// it every second; a camera that does not answer holds a refresh up for at most 5 s).
constexpr int64_t kStaleAfterUs = 10'000'000;

// What a monitor looks for: the camera by address or serial number (whichever is set), from
// a host address when one is named, in this network namespace.
struct StatusWanted {
    std::string camera_ip;
    std::optional<uint64_t> serial;
    std::string host_ip;
    uint64_t net_namespace = 0;
};

enum class Standing {
    Live,     // a running capture's record, refreshed within kStaleAfterUs
    Stale,    // its process runs, but it has not refreshed the record for longer
    Ended,    // the capture's last record
    Gone,     // its process is gone without a last record
    Foreign,  // another camera's, another host address's or another network namespace's
};

// `process_alive`: whether the record's process runs with the record's start time.
Standing judge_status(const CaptureStatus& status, const StatusWanted& wanted, int64_t now_us,
                      bool process_alive);

// The start time (field 22) of a /proc/PID/stat text; nullopt when it has none.
std::optional<uint64_t> process_start_of(std::string_view stat_text);

// The file name a capture's record of `camera_ip` gets in the status folder.
std::string status_file_name(int64_t pid, const std::string& camera_ip);

}  // namespace lunvex::tool
