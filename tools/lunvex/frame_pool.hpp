// The frames between the ring and the disk: a fixed set of buffers, allocated and touched
// before the capture starts, that move from free to ready (copied, waiting for a writer) and
// back, and a few places without pixels for frames written straight from their ring slot. The
// copy never waits for a buffer: when none is free the disk has fallen behind and the frame is
// skipped, counted, and never written.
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
    std::unique_ptr<uint16_t[]> pixels;  // none for a frame written from the ring
    // A frame written from the ring: its pixels in the slot, and the slot's sequence when the
    // frame was taken, which must be the same once the file is written.
    const uint16_t* source = nullptr;
    int32_t slot = 0;
    uint64_t sequence = 0;
    FrameMeta meta;
    std::string name;
    void* owner = nullptr;   // the capture session the frame belongs to
    uint64_t reconnect = 0;  // the reconnects before the frame was taken
};

class FramePool {
public:
    // Allocates `count` frame buffers; false when memory runs out.
    // Allocates `count` frame buffers and `direct` places for frames written from the ring;
    // false when memory runs out.
    bool allocate(unsigned count, size_t pixels_per_frame, unsigned direct = 0);

    FrameBuffer* take_free();  // nullptr when none is free
    // A place for a frame written from the ring, or nullptr when none is free or, with
    // `when_idle`, when no writer is waiting with nothing ahead of the frame: a frame that
    // waits in the ring risks being overwritten there, a copy does not.
    FrameBuffer* take_direct(bool when_idle);
    void give_back(FrameBuffer* buffer);
    void push_ready(FrameBuffer* buffer);
    // The next ready frame; nullptr once finish() was called and nothing is left.
    FrameBuffer* pop_ready();
    // No more frames will come: pop_ready returns nullptr when the queue is empty.
    void finish();
    // Returns once every frame taken to be written from the ring is back (written, or found
    // overwritten): the ring may then go, as it does when the connection is torn down.
    void wait_for_ring_writes();

private:
    std::vector<FrameBuffer> buffers_;
    std::vector<FrameBuffer> direct_;
    mutable std::mutex lock_;  // guards free_, free_direct_, ready_, waiting_, finished_
    std::condition_variable ready_changed_;
    std::condition_variable direct_back_;
    std::vector<FrameBuffer*> free_;
    std::vector<FrameBuffer*> free_direct_;
    unsigned waiting_ = 0;  // writers waiting for a frame
    std::deque<FrameBuffer*> ready_;
    bool finished_ = false;
};

}  // namespace lunvex::tool
