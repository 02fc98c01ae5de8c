/*
 * Moves FrameBuffer pointers between two free lists and a first-in, first-out ready queue, while
 * the buffers themselves stay put in their vectors. A frame's place comes from take_free or
 * take_direct, passes through push_ready and pop_ready, and returns by give_back. allocate runs
 * before all of these, as it fills the lists without the lock.
 */
#include "frame_pool.hpp"

#include <cstring>
#include <new>

namespace lunvex::tool {

bool FramePool::allocate(unsigned count, size_t pixels_per_frame, unsigned direct) {
    // Sized before any pointer is taken, since a later resize could move the elements and leave
    // the lists dangling.
    direct_.resize(direct);
    for (FrameBuffer& place : direct_) free_direct_.push_back(&place);
    try {
        buffers_.resize(count);
        for (FrameBuffer& buffer : buffers_) {
            buffer.pixels.reset(new uint16_t[pixels_per_frame]);
            // Touched now, so that the first copies into it take no page faults.
            std::memset(buffer.pixels.get(), 0, pixels_per_frame * sizeof(uint16_t));
            free_.push_back(&buffer);
        }
    } catch (const std::bad_alloc&) {
        buffers_.clear();
        free_.clear();
        return false;
    }
    return true;
}

FrameBuffer* FramePool::take_free() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (free_.empty()) return nullptr;
    FrameBuffer* buffer = free_.back();
    free_.pop_back();
    return buffer;
}

FrameBuffer* FramePool::take_direct(bool when_idle) {
    const std::lock_guard<std::mutex> guard(lock_);
    // With when_idle and one writer waiting, an empty ready_ grants a place; one queued frame
    // refuses it.
    if (free_direct_.empty() || (when_idle && (waiting_ == 0 || !ready_.empty()))) return nullptr;
    FrameBuffer* place = free_direct_.back();
    free_direct_.pop_back();
    return place;
}

void FramePool::give_back(FrameBuffer* buffer) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Owning pixels marks a copy buffer; only direct places go on to wake
        // wait_for_ring_writes.
        if (buffer->pixels) {
            free_.push_back(buffer);
            return;
        }
        buffer->source = nullptr;
        free_direct_.push_back(buffer);
    }
    direct_back_.notify_all();
}

void FramePool::wait_for_ring_writes() {
    std::unique_lock<std::mutex> guard(lock_);
    direct_back_.wait(guard, [&] { return free_direct_.size() == direct_.size(); });
}

void FramePool::push_ready(FrameBuffer* buffer) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ready_.push_back(buffer);
    }
    ready_changed_.notify_one();
}

FrameBuffer* FramePool::pop_ready() {
    std::unique_lock<std::mutex> guard(lock_);
    // Changed under the lock, so take_direct sees a writer that sleeps here.
    ++waiting_;
    ready_changed_.wait(guard, [&] { return !ready_.empty() || finished_; });
    --waiting_;
    if (ready_.empty()) return nullptr;
    FrameBuffer* buffer = ready_.front();
    ready_.pop_front();
    return buffer;
}

void FramePool::finish() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
    }
    ready_changed_.notify_all();
}

}  // namespace lunvex::tool
