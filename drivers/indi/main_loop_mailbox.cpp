/*
 * Queues closures under a lock and writes a byte to a pipe, which makes the event loop call
 * readable() and run them. open() must succeed before a post can wake the loop. Closures run
 * outside the lock, so they may post again.
 */
#include "main_loop_mailbox.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "indidevapi.h"

namespace lunvex::indi {

MainLoopMailbox::~MainLoopMailbox() {
    // Unregistered before the descriptors close, so the event loop never watches a closed one.
    if (callback_ >= 0) IERmCallback(callback_);
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
}

bool MainLoopMailbox::open() {
    if (read_fd_ >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    callback_ = IEAddCallback(read_fd_, &MainLoopMailbox::readable, this);
    return true;
}

void MainLoopMailbox::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        queue_.push_back(std::move(work));
    }
    // A full pipe already holds a wake-up that has not been read: nothing is lost.
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(write_fd_, &wake, 1);
}

void MainLoopMailbox::drain() {
    char sink[256];
    // Emptied before the queue is taken: a post in between leaves its byte behind and costs at
    // most one empty drain.
    while (::read(read_fd_, sink, sizeof sink) > 0) {
    }
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(queue_lock_);
        work.swap(queue_);
    }
    for (auto& item : work) item();
}

void MainLoopMailbox::readable(int, void* self) {
    static_cast<MainLoopMailbox*>(self)->drain();
}

}  // namespace lunvex::indi
