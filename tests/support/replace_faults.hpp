// Failures of the setup file's replace, through its seams: a refused create, a write that
// fails after a few bytes, every temporary name taken; and a guard that puts the system's
// calls back however a test ends.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/file_replace.hpp"

namespace lunvex::test {

namespace replace_hooks = platform::file_replace_hooks;

inline int refuse_create(const platform::Folder&, const char*, replace_hooks::TemporaryFile&) {
    return -EROFS;
}

inline int always_taken(const platform::Folder&, const char*, replace_hooks::TemporaryFile&) {
    return -EEXIST;
}

// Lets a few bytes through before failing, so that a partial temporary file really exists.
inline int64_t write_then_fail(replace_hooks::TemporaryFile& file, const void* bytes,
                               size_t count) {
    static thread_local int calls = 0;
    if (calls++ % 2 == 0) {
        return replace_hooks::default_write(file, bytes, count < 10 ? count : 10);
    }
    return -ENOSPC;
}

class ScopedReplaceHooks {
public:
    ScopedReplaceHooks(replace_hooks::CreateFunction create_function,
                       replace_hooks::WriteFunction write_function) {
        replace_hooks::create_function = create_function;
        replace_hooks::write_function = write_function;
    }
    ~ScopedReplaceHooks() {
        replace_hooks::create_function = replace_hooks::default_create;
        replace_hooks::write_function = replace_hooks::default_write;
    }
    ScopedReplaceHooks(const ScopedReplaceHooks&) = delete;
    ScopedReplaceHooks& operator=(const ScopedReplaceHooks&) = delete;
};

}  // namespace lunvex::test
