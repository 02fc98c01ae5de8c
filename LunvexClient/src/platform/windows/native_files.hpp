// What the file services' owners hold on Windows: a handle each; a folder also keeps its path,
// since the file calls take paths, not a folder handle and a name.
#pragma once

#include <windows.h>

#include <string>

#include "../file_lock.hpp"
#include "../file_read.hpp"
#include "../file_replace.hpp"
#include "../folder.hpp"
#include "unique_handle.hpp"

namespace lunvex::platform {

struct Folder::Native {
    std::wstring path;
    // Held without delete sharing, it keeps the folder, and every folder above it, from being
    // renamed or removed while the files in it are worked on.
    UniqueHandle handle;
};

struct FileLock::Native {
    UniqueHandle handle;
    // Unlocked before the close: a lock that a close leaves behind is released only when the
    // system gets to it, and the next process would wait for that.
    ~Native() {
        OVERLAPPED whole{};
        if (handle.valid()) ::UnlockFileEx(handle.get(), 0, MAXDWORD, MAXDWORD, &whole);
    }
};

struct InputFile::Native {
    UniqueHandle handle;
};

struct file_replace_hooks::TemporaryFile {
    UniqueHandle handle;
};

// The handle of CreateFileW, or the negated errno value of its failure.
struct Opened {
    UniqueHandle handle;
    int error = 0;
};
Opened open_handle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags);

}  // namespace lunvex::platform
