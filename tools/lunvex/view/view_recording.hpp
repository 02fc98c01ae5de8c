// "Record N frames" of the live view: the capture's own frame pool and file writer, with the
// capture's accounting. The frame thread offers each new frame; a free buffer takes a copy and a
// writer thread writes it as FITS into the save folder. With no buffer free the disk has fallen
// behind: the frame is skipped and counted, and the view goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LunvexClientExtensions.h"
#include "frame_files.hpp"
#include "frame_pool.hpp"

namespace lunvex::view {

struct RecordingCounts {
    uint32_t wanted = 0;
    uint64_t taken = 0;  // copied and queued
    uint64_t written = 0;
    uint64_t skipped_disk = 0;  // no buffer free: the disk fell behind
    uint64_t write_failed = 0;
    uint64_t skipped_copy = 0;  // overwritten during the copy
    uint64_t broken = 0;        // frames the stream broke while the recording ran
    bool active = false;
    std::string last_file;
    std::string problem;
};

class Recording {
public:
    Recording() = default;
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts a recording of `frames` into `folder`; false with `problem` set when one runs or
    // no memory is free for its buffers.
    bool begin(uint32_t frames, const std::string& folder, const tool::FrameMeta& base,
               const lunvex_stream_statistics& now, std::string& problem);
    bool active() const { return active_.load(); }
    // A complete frame from the ring: copied when a buffer is free. `intact` says, after the
    // copy, whether the frame stayed in its slot throughout.
    void offer(const uint16_t* pixels, uint64_t timestamp, const std::function<bool()>& intact,
               const lunvex_stream_statistics& now);
    RecordingCounts counts() const;
    // Waits for the writers (after the last frame, or to end early).
    void finish();

private:
    void write_frames();

    static constexpr unsigned kBuffers = 3;
    static constexpr unsigned kWriters = 2;

    // Guards counts_, folder_, base_, broken_at_start_ and the replacing of pool_ (the writers
    // use pool_ without it: a new pool comes only once they were joined).
    mutable std::mutex lock_;
    RecordingCounts counts_;
    std::string folder_;
    tool::FrameMeta base_;
    uint64_t broken_at_start_ = 0;
    std::atomic<bool> active_{false};
    std::unique_ptr<tool::FramePool> pool_;
    std::vector<std::thread> writers_;
};

}  // namespace lunvex::view
