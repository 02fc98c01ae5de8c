// What a UDP socket and an auto-reset event hold on Linux: a descriptor each (the event an
// eventfd, which poll can watch beside a socket); sockets are addressed with sockaddr_in.
#pragma once

#include <netinet/in.h>

#include "../../unique_fd.hpp"

// A mutex at namespace scope is constant-initialised here, so that no order of static
// construction can find it unbuilt.
#define LUNVEX_CONSTINIT_MUTEX constinit

namespace lunvex::platform {

using NativeSocket = int;
using NativeEvent = int;

struct SocketState {
    UniqueFd fd;
};

struct EventState {
    UniqueFd fd;
};

}  // namespace lunvex::platform
