// What an auto-reset event is on Linux: an eventfd, which poll can watch beside a socket.
#pragma once

#include "../../unique_fd.hpp"

namespace lunvex::platform {

using NativeEvent = int;

struct EventState {
    UniqueFd fd;
};

}  // namespace lunvex::platform
