// What the file services' owners hold on Linux: a descriptor each.
#pragma once

#include "../file_lock.hpp"
#include "../file_read.hpp"
#include "../file_replace.hpp"
#include "../folder.hpp"
#include "../unique_fd.hpp"

namespace lunvex::platform {

struct Folder::Native {
    UniqueFd fd;
};

struct FileLock::Native {
    UniqueFd fd;
};

struct InputFile::Native {
    UniqueFd fd;
};

struct file_replace_hooks::TemporaryFile {
    UniqueFd fd;
};

}  // namespace lunvex::platform
