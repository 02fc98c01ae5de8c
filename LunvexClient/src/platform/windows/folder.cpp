#include "folder.hpp"

#include <cerrno>

#include "native_files.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

static_assert(EINVAL == 22 && ENOTDIR == 20 && EEXIST == 17 && ENOENT == 2,
              "the low errno numbers, which the file services use, are Linux's here as well");

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;
Folder::~Folder() = default;

Opened open_handle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags) {
    Opened opened{UniqueHandle(
        ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr))};
    if (!opened.handle.valid()) opened.error = error_from_windows(::GetLastError());
    return opened;
}

int open_folder(const std::string& path, Folder& folder) {
    auto wide = wide_text(path);
    if (!wide || wide->empty()) return -EINVAL;
    // Backup semantics are what lets CreateFileW open a folder at all.
    Opened opened = open_handle(*wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (opened.error != 0) return opened.error;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened.handle.get(), &info)) {
        return error_from_windows(::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -ENOTDIR;
    folder = Folder(std::make_unique<Folder::Native>(
        Folder::Native{std::move(*wide), std::move(opened.handle)}));
    return 0;
}

}  // namespace lunvex::platform
