/*
 * Writes numbered files from several threads and derives a folder's bandwidth from the times at
 * which they were complete. The buffers are mapped and touched before the clock starts, one for
 * each thread, so page faults stay out of the figures. The threads draw file numbers from a shared
 * counter, and a mutex guards the list of times and the error text. After a failure the result
 * still describes the files completed, with the problem set beside them.
 */
#include "raw_writes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "child_process.hpp"

namespace lunvex::bench {
namespace {

constexpr size_t kDirectAlignment = 4096;

// Owns an anonymous mapping, whose page alignment suits O_DIRECT. A failed mapping leaves the data
// pointer null, which the caller checks. Copying is ruled out because two owners would unmap the
// same range.
struct Mapping {
    explicit Mapping(size_t bytes) : size(bytes) {
        void* at =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
        // Touched now, with something other than zeros, as a frame's buffer would be.
        if (data != nullptr) std::memset(data, 0x5a, bytes);
    }
    ~Mapping() {
        if (data != nullptr) ::munmap(data, size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    uint8_t* data = nullptr;
    size_t size;
};

int write_file(const std::string& path, const uint8_t* bytes, uint64_t size,
               const RawWriteOptions& o) {
    // O_EXCL makes a leftover part file an error instead of overwriting it.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | (o.direct ? O_DIRECT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return errno;
    int error = 0;
    // O_DIRECT writes whole blocks: the tail is rounded up and the file cut back after.
    const uint64_t span =
        o.direct ? (size + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment : size;
    // With O_DIRECT a size of 10000 gives a span of 12288, so the buffer must be readable up to
    // the rounded size. A short write carries on from where it stopped.
    for (uint64_t done = 0; done < span;) {
        const ssize_t n = ::write(fd, bytes + done, span - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno; it is reported as a full device, and the
            // loop cannot spin on it.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (error == 0 && span != size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    if (error == 0 && o.fsync && ::fsync(fd) != 0) error = errno;
    // The descriptor is closed on failure too, but an earlier error is the one reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

RawWriteResult measure_raw_writes(const std::string& folder, const RawWriteOptions& o) {
    RawWriteResult result;
    // Rounded up for every run, so that a direct write can read its whole last block from the
    // buffer.
    const size_t span = (o.file_bytes + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
    std::vector<std::unique_ptr<Mapping>> buffers;
    for (unsigned t = 0; t < o.threads; ++t) {
        buffers.push_back(std::make_unique<Mapping>(span));
        if (buffers.back()->data == nullptr) {
            result.problem = "no memory for the write buffers";
            return result;
        }
    }
    std::atomic<unsigned> next{0};
    std::mutex lock;  // guards done_at and result.problem
    std::vector<Clock::time_point>& done_at = result.done_at;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < o.threads; ++t) {
        threads.emplace_back([&, t] {
            if (!o.cpus.empty()) pin_current_thread_to(o.cpus);
            // Each number is handed out once, whichever thread asks for it.
            for (unsigned n = next.fetch_add(1); n < o.files; n = next.fetch_add(1)) {
                const std::string name = folder + "/raw_" + std::to_string(n);
                const std::string part = folder + "/.raw_" + std::to_string(n) + ".part";
                int error = write_file(part, buffers[t]->data, o.file_bytes, o);
                if (error == 0 && ::rename(part.c_str(), name.c_str()) != 0) error = errno;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (error != 0) {
                        result.problem = "raw write into " + folder + ": " + std::strerror(error);
                        // Pushes the counter to its end, so the other threads stop after the file
                        // they are on.
                        next.store(o.files);
                        return;
                    }
                    done_at.push_back(Clock::now());
                }
                // Done outside the lock, so a slow removal does not hold up the other writers.
                if (o.remove_written) ::unlink(name.c_str());
            }
        });
    }
    // Once the threads are joined, the result can be read without the lock.
    for (std::thread& thread : threads) thread.join();
    std::sort(done_at.begin(), done_at.end());
    result.written = static_cast<unsigned>(done_at.size());
    result.bytes = result.written * o.file_bytes;
    result.mb_per_s = rate_from_first(done_at, static_cast<double>(o.file_bytes) / 1e6);
    if (!done_at.empty()) result.seconds = seconds_since(start);
    return result;
}

}  // namespace lunvex::bench
