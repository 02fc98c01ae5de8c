#include "interrupts.hpp"

#include <signal.h>
#include <unistd.h>

namespace lunvex::tool {
namespace {

std::atomic<bool> g_interrupted{false};
// Connects under way (several cameras connect side by side).
std::atomic<int> g_connects{0};

constexpr char kWaitingText[] =
    "lunvex: interrupted; waiting for the camera connect to end (about 5 s)\n";

void on_interrupt(int) {
    g_interrupted.store(true);
    if (g_connects.load() > 0) {
        // write() is safe in a signal handler; stdio is not. A short write loses only words.
        const ssize_t written = ::write(STDERR_FILENO, kWaitingText, sizeof kWaitingText - 1);
        static_cast<void>(written);
    }
}

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

std::atomic<bool>& interrupt_flag() {
    return g_interrupted;
}

ConnectWait::ConnectWait() {
    g_connects.fetch_add(1);
}

ConnectWait::~ConnectWait() {
    g_connects.fetch_sub(1);
}

}  // namespace lunvex::tool
