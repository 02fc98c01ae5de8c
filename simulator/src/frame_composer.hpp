// Renders the frame being sent on threads of its own, a little ahead of the sender: the sender
// waits only for the bytes it is about to send, so rendering and sending overlap and the link
// rate is what the sender alone reaches. The first pixels are rendered by the caller, so the
// frame's first datagrams need not wait for a thread to wake. One frame at a time, in one
// buffer; two threads share the rest piece by piece, so that an unpaced sender keeps its rate.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "lunvex_sim/sky_pattern.hpp"
#include "platform/thread_safety.hpp"
#include "sky_scene.hpp"

namespace lunvex::sim {

class FrameComposer {
public:
    explicit FrameComposer(const SkyOptions& options) : options_(normalized(options)) {}
    ~FrameComposer();
    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    // Renders the scene (unless it already is) and starts the threads.
    void start() LUNVEX_EXCLUDES(mutex_);
    void stop() LUNVEX_EXCLUDES(mutex_);

    const SkyOptions& options() const { return options_; }
    // Starts on the frame of `stamp`; a frame still being rendered is given up first.
    void begin(const FrameStamp& stamp) LUNVEX_EXCLUDES(mutex_);
    // The frame's bytes once the first `bytes` of them are rendered (at once when stopped).
    const uint8_t* wait_for(size_t bytes) LUNVEX_EXCLUDES(mutex_);

private:
    static constexpr size_t kWorkers = 2;
    struct Worker {
        std::thread thread;
        std::atomic<size_t> pieces{0};  // of the current frame, rendered
    };
    // `seen`: the generation of the last frame begun before the thread was started.
    void run(size_t worker, uint64_t seen) LUNVEX_EXCLUDES(mutex_);
    void render(size_t worker, const FrameStamp& stamp) LUNVEX_EXCLUDES(mutex_);
    size_t rendered_bytes() const;

    const SkyOptions options_;
    std::shared_ptr<const SkyScene> scene_;
    std::unique_ptr<uint16_t[]> frame_;
    std::array<Worker, kWorkers> workers_;
    std::atomic<bool> give_up_{false};
    platform::Mutex mutex_;
    platform::ConditionVariable changed_;
    FrameStamp job_ LUNVEX_GUARDED_BY(mutex_);
    uint64_t generation_ LUNVEX_GUARDED_BY(mutex_) = 0;  // one more for every frame begun
    size_t busy_ LUNVEX_GUARDED_BY(mutex_) = 0;          // workers on the current frame
    bool running_ LUNVEX_GUARDED_BY(mutex_) = false;
};

}  // namespace lunvex::sim
