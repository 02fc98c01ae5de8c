// What a UDP socket is on Linux: one descriptor, addressed with <netinet/in.h>'s sockaddr_in.
#pragma once

#include <netinet/in.h>

#include "../../unique_fd.hpp"

namespace lunvex::platform {

using NativeSocket = int;

struct SocketState {
    UniqueFd fd;
};

}  // namespace lunvex::platform
