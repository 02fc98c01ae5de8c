#include "interrupts.hpp"

#include <signal.h>

namespace lunvex::tool {
namespace {

std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
    g_interrupted.store(true);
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

}  // namespace lunvex::tool
