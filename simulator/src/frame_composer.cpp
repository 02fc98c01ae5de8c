#include "frame_composer.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "platform/thread.hpp"
#include "protocol/pixel_format.hpp"
#include "sky_render.hpp"

namespace lunvex::sim {
namespace {

using protocol::kFramePixels;

// Rendered by begin() itself: a little more than a paced burst of datagrams.
constexpr size_t kLeadPixels = size_t{1} << 17;
// Rendered between two reports to the sender: small enough that it seldom waits long,
// large enough that the reports cost nothing.
constexpr size_t kPiecePixels = size_t{1} << 17;
constexpr size_t kPieces = (kFramePixels - kLeadPixels + kPiecePixels - 1) / kPiecePixels;

void to_little_endian(uint16_t* pixels, size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i)
            pixels[i] = static_cast<uint16_t>(pixels[i] >> 8 | pixels[i] << 8);
    }
}

void render_span(const SkyScene& scene, const FrameStamp& stamp, size_t first, size_t count,
                 uint16_t* frame) {
    render_pixels(scene, stamp, first, count, frame + first);
    to_little_endian(frame + first, count);
}

}  // namespace

FrameComposer::~FrameComposer() {
    stop();
}

void FrameComposer::start() {
    const platform::MutexLock guard(mutex_);
    if (running_) return;
    if (!scene_) scene_ = sky_scene(options_);
    if (!frame_) frame_ = std::make_unique_for_overwrite<uint16_t[]>(kFramePixels);
    running_ = true;
    give_up_ = false;
    busy_ = 0;
    for (size_t w = 0; w < kWorkers; ++w) {
        workers_[w].pieces = kPieces;  // nothing to wait for before the first frame
        // The generation as of now: a frame begun before the thread first runs is still its.
        workers_[w].thread = std::thread([this, w, seen = generation_] { run(w, seen); });
    }
}

void FrameComposer::stop() {
    {
        const platform::MutexLock guard(mutex_);
        running_ = false;
        give_up_ = true;
    }
    changed_.notify_all();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

size_t FrameComposer::rendered_bytes() const {
    // Worker w renders pieces w, w + kWorkers, ...: the pieces rendered without a gap from
    // the first are as many as the slowest worker's turn allows.
    size_t pieces = kPieces;
    for (size_t w = 0; w < kWorkers; ++w) {
        pieces =
            std::min(pieces, workers_[w].pieces.load(std::memory_order_acquire) * kWorkers + w);
    }
    return 2 * std::min(kFramePixels, kLeadPixels + pieces * kPiecePixels);
}

void FrameComposer::begin(const FrameStamp& stamp) {
    {
        platform::MutexLock lock(mutex_);
        give_up_ = true;
        changed_.wait(lock, [this]() LUNVEX_REQUIRES(mutex_) { return busy_ == 0 || !running_; });
        if (!running_) return;
        give_up_ = false;
        for (Worker& worker : workers_) worker.pieces = 0;
    }
    render_span(*scene_, stamp, 0, kLeadPixels, frame_.get());
    {
        const platform::MutexLock guard(mutex_);
        job_ = stamp;
        ++generation_;
        busy_ = kWorkers;
    }
    changed_.notify_all();
}

const uint8_t* FrameComposer::wait_for(size_t bytes) {
    const auto* frame = reinterpret_cast<const uint8_t*>(frame_.get());
    if (rendered_bytes() >= bytes) return frame;
    platform::MutexLock lock(mutex_);
    changed_.wait(lock,
                  [&]() LUNVEX_REQUIRES(mutex_) { return rendered_bytes() >= bytes || !running_; });
    return frame;
}

void FrameComposer::render(size_t worker, const FrameStamp& stamp) {
    for (size_t piece = worker; piece < kPieces && !give_up_.load(); piece += kWorkers) {
        const size_t first = kLeadPixels + piece * kPiecePixels;
        render_span(*scene_, stamp, first, std::min(kPiecePixels, kFramePixels - first),
                    frame_.get());
        workers_[worker].pieces.fetch_add(1, std::memory_order_release);
        // Taken so that a sender between its check and its wait does not miss the report.
        { const platform::MutexLock guard(mutex_); }
        changed_.notify_all();
    }
}

void FrameComposer::run(size_t worker, uint64_t seen) {
    platform::name_current_thread(("camsim-render" + std::to_string(worker)).c_str());
    platform::MutexLock lock(mutex_);
    while (running_) {
        if (generation_ == seen) {
            changed_.wait(lock);
            continue;
        }
        seen = generation_;
        const FrameStamp stamp = job_;
        lock.unlock();
        render(worker, stamp);
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace lunvex::sim
