/*
 * Copies frames offered from the ring into a small pool of buffers, which writer threads empty to
 * disk. begin() sets up the counts, pool and threads, offer() fills buffers until the wanted
 * number is taken, and finish() joins the threads. active_ ends the taking of frames, while
 * counts() also waits for the files still being written.
 */
#include "view_recording.hpp"

#include <cstring>

#include "capture_options.hpp"
#include "output_folder.hpp"

namespace lunvex::view {

Recording::~Recording() {
    // Destroying a std::thread that was not joined would end the program.
    finish();
}

bool Recording::begin(uint32_t frames, const std::string& folder, const tool::FrameMeta& base,
                      const lunvex_stream_statistics& now, std::string& problem) {
    if (active_.load()) {
        problem = "a recording runs already";
        return false;
    }
    finish();  // the writers of the last one
    // Allocated before any state changes, so a failure leaves the last recording's counts
    // readable.
    auto pool = std::make_unique<tool::FramePool>();
    if (!pool->allocate(kBuffers, LUNVEX_FRAME_PIXELS)) {
        problem = "no memory for the recording's frame buffers";
        return false;
    }
    {
        // The frame thread may still be in offer() with the last one's final frame.
        const std::lock_guard<std::mutex> guard(lock_);
        counts_ = RecordingCounts{};
        counts_.wanted = frames;
        counts_.active = true;
        folder_ = folder;
        base_ = base;
        broken_at_start_ = now.frames_broken;
        pool_ = std::move(pool);
    }
    // Set only after pool_ is in place, as offer() uses the pool once it sees this flag.
    active_.store(true);
    for (unsigned i = 0; i < kWriters; ++i) writers_.emplace_back([this] { write_frames(); });
    return true;
}

void Recording::offer(const uint16_t* pixels, uint64_t timestamp,
                      const std::function<bool()>& intact, const lunvex_stream_statistics& now) {
    if (!active_.load()) return;
    const std::lock_guard<std::mutex> guard(lock_);
    counts_.broken = now.frames_broken - broken_at_start_;
    tool::FrameBuffer* buffer = pool_->take_free();
    if (buffer == nullptr) {
        ++counts_.skipped_disk;
        return;
    }
    std::memcpy(buffer->pixels.get(), pixels, LUNVEX_FRAME_BYTES);
    if (!intact()) {
        pool_->give_back(buffer);
        ++counts_.skipped_copy;
        return;
    }
    // Numbered by frames taken, so skipped frames leave no gap in the file names.
    const uint64_t number = ++counts_.taken;
    buffer->meta = base_;
    buffer->meta.frame_number = number;
    buffer->meta.timestamp_us = timestamp;
    buffer->name = *tool::expand_name("{serial}_{time}_{n}", {number, base_.serial, base_.camera_ip,
                                                              static_cast<int64_t>(timestamp)});
    pool_->push_ready(buffer);
    if (counts_.taken >= counts_.wanted) {
        active_.store(false);
        pool_->finish();
    }
}

void Recording::write_frames() {
    while (tool::FrameBuffer* buffer = pool_->pop_ready()) {
        std::string problem, folder;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            folder = folder_;
        }
        const int error =
            tool::write_frame(tool::Format::Fits, fits::Compression::None, folder, buffer->name,
                              buffer->pixels.get(), buffer->meta, problem);
        // Built before give_back, after which offer() may reuse the buffer and its name.
        const std::string file = tool::path_in(folder, buffer->name + ".fits");
        pool_->give_back(buffer);
        const std::lock_guard<std::mutex> guard(lock_);
        if (error != 0) {
            ++counts_.write_failed;
            counts_.problem = problem;
        } else {
            ++counts_.written;
            counts_.last_file = file;
        }
    }
}

RecordingCounts Recording::counts() const {
    const std::lock_guard<std::mutex> guard(lock_);
    RecordingCounts c = counts_;
    // With 10 taken, 8 written and 1 failed, 9 < 10 still reports active.
    c.active = active_.load() || c.written + c.write_failed < c.taken;
    return c;
}

void Recording::finish() {
    {
        // Released before the joins, since the writers need lock_ to finish their last file.
        const std::lock_guard<std::mutex> guard(lock_);
        if (pool_) pool_->finish();
    }
    for (std::thread& writer : writers_) writer.join();
    writers_.clear();
    active_.store(false);
}

}  // namespace lunvex::view
