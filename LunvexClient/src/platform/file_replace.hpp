// Replacing a file's content whole: the new content is written to a temporary file beside it
// and renamed over it, so that readers and a crash see the old file or the new one, never a
// partial one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "folder.hpp"

namespace lunvex::platform {

enum class ReplaceResult {
    replaced,
    cannot_create,  // no temporary file could be made in the folder
    write_failed,   // writing, flushing, closing or renaming failed; the old file is intact
};

// Replaces (or creates) the file `name` in `folder` with `content`. A link at `name` is
// replaced itself, never followed. On Linux the new file keeps the permission bits of the
// regular file it replaces. No temporary file outlives the call.
ReplaceResult replace_file(const Folder& folder, const char* name, std::string_view content);

// Seams for tests that need a failing create or write; they default to the system's calls.
namespace file_replace_hooks {
// The temporary file being written; each platform defines it.
struct TemporaryFile;
// Creates the new file `name` in `folder` as `file`'s content, never opening a name that
// exists (a link included): 0, or -errno (-EEXIST when the name is taken).
using CreateFunction = int (*)(const Folder& folder, const char* name, TemporaryFile& file);
// Writes up to `count` bytes: the count written, or -errno.
using WriteFunction = int64_t (*)(TemporaryFile& file, const void* bytes, size_t count);
extern CreateFunction create_function;
extern WriteFunction write_function;
int default_create(const Folder& folder, const char* name, TemporaryFile& file);
int64_t default_write(TemporaryFile& file, const void* bytes, size_t count);
}  // namespace file_replace_hooks

}  // namespace lunvex::platform
