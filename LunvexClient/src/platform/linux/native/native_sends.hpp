// A batch message on Linux: an mmsghdr over iovecs; a segmented one carries its segment size
// in a control message.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>

namespace lunvex::platform {

using Piece = iovec;
using BatchMessage = mmsghdr;

union SegmentControl {
    char buffer[CMSG_SPACE(sizeof(uint16_t))];
    cmsghdr align;
};

}  // namespace lunvex::platform
