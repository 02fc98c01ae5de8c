// The firmware image file, read one chunk at a time: the image is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_read.hpp"

namespace lunvex::firmware {

class ImageFile {
public:
    // Failures are errno values as platform::interface_status reports them.
    // Opens the file for binary reading: 0, or the negated errno value.
    int32_t open(const char* path);
    // Takes the size from the end position and goes back to the start: 0, or the negated
    // errno value.
    int32_t measure(uint64_t& size);
    // Reads exactly `length` bytes: 0; the negated errno value on a read error; -5 when the
    // file ends first (it became shorter since it was measured).
    int32_t read_exact(uint8_t* buffer, size_t length);
    void close() { file_.close(); }

private:
    platform::InputFile file_;
};

}  // namespace lunvex::firmware
