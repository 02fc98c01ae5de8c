// Reading a small file whole.
#pragma once

#include <string>

namespace lunvex::platform {

enum class FileRead {
    done,
    missing,      // no file of that name (a dangling link counts as none)
    cannot_open,  // there is something, but it cannot be opened
    cannot_read,  // not a regular file, or fewer bytes than its size could be read
};

// Reads the file `name` in the open folder `folder_fd` into `content`. Throws std::bad_alloc
// when the content does not fit in memory.
FileRead read_file(int folder_fd, const char* name, std::string& content);

}  // namespace lunvex::platform
