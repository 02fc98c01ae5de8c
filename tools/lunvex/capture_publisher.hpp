// A capture's figures for `lunvex monitor`: a camera takes one connection, so a monitor beside
// a capture reads what the capture publishes instead. One record per camera in the status
// folder, refreshed every second from a thread of its own: before the connect (so that a
// monitor started at the same time waits rather than taking the connection), then with the
// stream's statistics, the capture's counts, temperature, cooler power and alarms, and at the
// end once more, marked ended.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture_options.hpp"
#include "capture_session.hpp"
#include "capture_status.hpp"
#include "status_folder.hpp"

namespace lunvex::tool {

class CapturePublisher {
public:
    using Targets = std::vector<std::pair<std::string, std::string>>;  // camera, host address
    // Publishes a record for each target at once and starts refreshing them. Without a
    // private status folder it publishes nothing and says so once.
    CapturePublisher(const CaptureOptions& options, const Targets& targets);
    ~CapturePublisher();
    CapturePublisher(const CapturePublisher&) = delete;
    CapturePublisher& operator=(const CapturePublisher&) = delete;

    // From now on the records carry the sessions' figures: one session per target, in the
    // same order, all connected, outliving this publisher or its finish().
    void attach(const std::vector<std::unique_ptr<CaptureSession>>& sessions);
    // The last records, marked ended; the thread has stopped when it returns.
    void finish();

private:
    struct Entry {
        std::string file;
        CaptureStatus status;
        const CaptureSession* session = nullptr;
    };
    void run();
    void refresh(Entry& entry, bool read_camera);
    void publish(Entry& entry);
    void remove_finished() const;

    std::optional<StatusFolder> folder_;
    std::vector<Entry> entries_;  // the thread's until it has stopped
    std::mutex lock_;             // guards stop_ and the sessions of entries_
    std::condition_variable wake_;
    bool stop_ = false;
    bool reported_ = false;  // a failed write is told once
    std::thread thread_;
};

}  // namespace lunvex::tool
