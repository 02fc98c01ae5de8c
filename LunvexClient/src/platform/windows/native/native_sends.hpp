// A batch message on Windows: a destination and an array of Winsock buffers, sent as one
// datagram. Windows gives a plain UDP socket no segmentation offload here, so a message is
// never segmented and needs no control data.
#pragma once

#include <cstddef>

#include "native_handles.hpp"

namespace lunvex::platform {

using Piece = WSABUF;

struct BatchMessage {
    const sockaddr_in* destination = nullptr;
    WSABUF* pieces = nullptr;
    DWORD count = 0;
};

struct SegmentControl {};

}  // namespace lunvex::platform
