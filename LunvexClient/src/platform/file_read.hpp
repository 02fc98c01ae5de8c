// Reading files: a small one whole, in an open folder; a large one a piece at a time, by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "folder.hpp"

namespace lunvex::platform {

enum class FileRead {
    done,
    missing,      // no file of that name (a dangling link counts as none)
    cannot_open,  // there is something, but it cannot be opened
    cannot_read,  // not a regular file, or fewer bytes than its size could be read
};

// Reads the file `name` in `folder` into `content`. Throws std::bad_alloc when the content
// does not fit in memory.
FileRead read_file(const Folder& folder, const char* name, std::string& content);

// A file opened by its path (UTF-8) for reading from the start.
class InputFile {
public:
    // The open file; each platform defines it.
    struct Native;

    InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // 0 or -errno.
    int open(const char* path);
    // Takes the size from the end position and goes back to the start: 0 or -errno.
    int measure(uint64_t& size);
    // Up to `capacity` bytes at the current position: their count, 0 at the end, or -errno.
    int64_t read(void* buffer, size_t capacity);
    void close();

private:
    std::unique_ptr<Native> native_;
};

}  // namespace lunvex::platform
