// The frames between the copy out of the ring and the disk: a fixed set of buffers, allocated
// and touched before the capture starts, that move from free to ready (copied, waiting for a
// writer) and back. The copy never waits for a buffer: when none is free the disk has fallen
// behind and the frame is skipped, counted, and never written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame_files.hpp"

namespace lunvex::tool {

struct FrameBuffer {
    std::unique_ptr<uint16_t[]> pixels;
    FrameMeta meta;
    std::string name;
    void* owner = nullptr;   // the capture session the frame belongs to
    uint64_t reconnect = 0;  // the reconnects before the frame was taken
};

class FramePool {
public:
    // Allocates `count` frame buffers; false when memory runs out.
    bool allocate(unsigned count, size_t pixels_per_frame);

    FrameBuffer* take_free();  // nullptr when none is free
    void give_back(FrameBuffer* buffer);
    void push_ready(FrameBuffer* buffer);
    // The next ready frame; nullptr once finish() was called and nothing is left.
    FrameBuffer* pop_ready();
    // No more frames will come: pop_ready returns nullptr when the queue is empty.
    void finish();
    size_t ready_count() const;

private:
    std::vector<FrameBuffer> buffers_;
    mutable std::mutex lock_;  // guards free_, ready_, finished_
    std::condition_variable ready_changed_;
    std::vector<FrameBuffer*> free_;
    std::deque<FrameBuffer*> ready_;
    bool finished_ = false;
};

}  // namespace lunvex::tool
