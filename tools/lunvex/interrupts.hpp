// Ctrl-C and SIGTERM as the long-running commands take them: a flag that their loops read, so
// that they end at a point of their own choosing and report what they leave behind.
#pragma once

#include <atomic>

namespace lunvex::tool {

// Installs the handlers; the flag is raised from then on.
void catch_interrupts();
std::atomic<bool>& interrupt_flag();

}  // namespace lunvex::tool
