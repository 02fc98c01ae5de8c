// Asking before a command changes a camera for good.
#pragma once

#include <string>

namespace lunvex::tool {

// True when the change may go ahead: `yes` (the --yes flag), or the user answered y or yes to
// `question` on the terminal. Off a terminal nobody can answer, so without --yes the answer is
// no and the reason is printed. An exit code in `exit_code` when false.
bool confirmed(const std::string& question, bool yes, int& exit_code);

}  // namespace lunvex::tool
