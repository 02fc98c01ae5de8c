// Hands work from the driver's threads to INDI's event loop, the only thread that may touch
// properties: a queue of closures and a pipe whose read end the event loop watches.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace lunvex::indi {

class MainLoopMailbox {
public:
    MainLoopMailbox() = default;
    ~MainLoopMailbox();
    MainLoopMailbox(const MainLoopMailbox&) = delete;
    MainLoopMailbox& operator=(const MainLoopMailbox&) = delete;

    // Creates the pipe and registers it with the event loop; false when no pipe can be made.
    bool open();
    // Any thread: runs `work` on the event loop soon, in the order of posting.
    void post(std::function<void()> work);
    // The event loop: runs everything posted so far.
    void drain();

private:
    static void readable(int fd, void* self);

    int read_fd_ = -1;
    int write_fd_ = -1;
    int callback_ = -1;
    std::mutex queue_lock_;
    std::vector<std::function<void()>> queue_;  // guarded by queue_lock_
};

}  // namespace lunvex::indi
