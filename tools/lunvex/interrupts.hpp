// Ctrl-C and SIGTERM as the long-running commands take them: a flag that their loops read, so
// that they end at a point of their own choosing and report what they leave behind.
#pragma once

#include <atomic>

namespace lunvex::tool {

// Installs the handlers; the flag is raised from then on.
void catch_interrupts();
std::atomic<bool>& interrupt_flag();

// While one lives, a camera connect is under way: it takes about 5.5 s and cannot be cut
// short, so Ctrl-C says at once that the tool waits for it, instead of seeming to ignore it.
class ConnectWait {
public:
    ConnectWait();
    ~ConnectWait();
    ConnectWait(const ConnectWait&) = delete;
    ConnectWait& operator=(const ConnectWait&) = delete;
};

}  // namespace lunvex::tool
