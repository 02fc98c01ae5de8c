// Replacing a file's content whole: the new content is written to a temporary file beside it
// and renamed over it, so that readers and a crash see the old file or the new one, never a
// partial one.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace lunvex::platform {

enum class ReplaceResult {
    replaced,
    cannot_create,  // no temporary file could be made in the folder
    write_failed,   // writing, flushing, closing or renaming failed; the old file is intact
};

// Replaces (or creates) the file `name` in the open folder `folder_fd` with `content`. A link
// at `name` is replaced itself, never followed. The new file keeps the permission bits of the
// regular file it replaces. No temporary file outlives the call.
ReplaceResult replace_file(int folder_fd, const char* name, std::string_view content);

// Seams for tests that need a failing create or write; they default to openat and write.
namespace file_replace_hooks {
using OpenFunction = int (*)(int folder_fd, const char* name, int flags, mode_t mode);
using WriteFunction = ssize_t (*)(int fd, const void* bytes, size_t count);
extern OpenFunction open_function;
extern WriteFunction write_function;
int default_open(int folder_fd, const char* name, int flags, mode_t mode);
}  // namespace file_replace_hooks

}  // namespace lunvex::platform
