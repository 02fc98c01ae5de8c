#include "files/firmware_image_file.hpp"

#include <cerrno>

#include "LunvexClient.h"
#include "platform/error_code.hpp"

namespace lunvex::firmware {

namespace {

// The failed call's errno value as the interface reports it; -5 should the platform not have
// set one.
int32_t failure_status() {
    const int error = errno;
    return error > 0 ? platform::interface_status(-error) : LUNVEX_EIO;
}

}  // namespace

int32_t ImageFile::open(const char* path) {
    errno = 0;
    file_.reset(std::fopen(path, "rb"));
    return file_ != nullptr ? 0 : failure_status();
}

int32_t ImageFile::measure(uint64_t& size) {
    errno = 0;
    if (fseeko(file_.get(), 0, SEEK_END) != 0) return failure_status();
    const off_t end = ftello(file_.get());
    if (end < 0) return failure_status();
    if (fseeko(file_.get(), 0, SEEK_SET) != 0) return failure_status();
    size = static_cast<uint64_t>(end);
    return 0;
}

int32_t ImageFile::read_exact(uint8_t* buffer, size_t length) {
    errno = 0;
    const size_t read = std::fread(buffer, 1, length, file_.get());
    if (read == length) return 0;
    // A short chunk would leave the camera with an image shorter than announced, so a partial
    // read fails like an empty one.
    if (std::ferror(file_.get()) != 0) return failure_status();
    return LUNVEX_EIO;
}

}  // namespace lunvex::firmware
