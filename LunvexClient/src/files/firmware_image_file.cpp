#include "files/firmware_image_file.hpp"

#include "LunvexClient.h"
#include "platform/error_code.hpp"

namespace lunvex::firmware {

int32_t ImageFile::open(const char* path) {
    return platform::interface_status(file_.open(path));
}

int32_t ImageFile::measure(uint64_t& size) {
    return platform::interface_status(file_.measure(size));
}

int32_t ImageFile::read_exact(uint8_t* buffer, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        const int64_t got = file_.read(buffer + filled, length - filled);
        if (got < 0) return platform::interface_status(static_cast<int>(got));
        // A short chunk would leave the camera with an image shorter than announced, so a
        // partial read fails like an empty one.
        if (got == 0) return LUNVEX_EIO;
        filled += static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace lunvex::firmware
