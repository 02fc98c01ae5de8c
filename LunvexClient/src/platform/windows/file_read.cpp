/*
 * Reads files in two ways: read_file takes a whole file from a folder into a string, while
 * InputFile opens a path and hands out its bytes in sequence. Both read through read_some, which
 * turns the Windows results into a count, 0 at the end or a negated errno. An InputFile must be
 * opened successfully before it is measured or read.
 */
#include "file_read.hpp"

#include <cerrno>
#include <climits>

#include "native_files.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

namespace {

// ReadFile takes a 32-bit count; larger requests are served a piece at a time.
constexpr size_t kLargestRead = size_t{1} << 30;

// Others may write, rename or delete the file while it is open here, so its size can change during
// a read.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Bytes read into `buffer`, 0 at the end of the file, or -errno.
int64_t read_some(HANDLE handle, void* buffer, size_t capacity) {
    DWORD got = 0;
    // The cap also keeps the cast to 32 bits from losing anything; a 3 GiB request gets at most 1
    // GiB per call.
    const auto wanted = static_cast<DWORD>(capacity < kLargestRead ? capacity : kLargestRead);
    if (::ReadFile(handle, buffer, wanted, &got, nullptr)) return got;
    const DWORD error = ::GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : error_from_windows(error);
}

bool is_regular_file(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is checked first, which rules out pipes and consoles; the attributes are looked at
    // only once they have been filled in.
    return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

FileRead read_file(const Folder& folder, const char* name, std::string& content) {
    const auto path = wide_child(folder.native().path, name);
    if (!path) return FileRead::cannot_open;
    Opened opened =
        open_handle(*path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (opened.error != 0) {
        // ENOENT also stands for a missing parent folder or an invalid name, as error_from_windows
        // maps them.
        return opened.error == -ENOENT ? FileRead::missing : FileRead::cannot_open;
    }
    LARGE_INTEGER size{};
    if (!is_regular_file(opened.handle.get()) || !::GetFileSizeEx(opened.handle.get(), &size) ||
        size.QuadPart < 0) {
        return FileRead::cannot_read;
    }
    content.resize(static_cast<size_t>(size.QuadPart));
    size_t filled = 0;
    while (filled < content.size()) {
        const int64_t got =
            read_some(opened.handle.get(), content.data() + filled, content.size() - filled);
        // Reaching the end here means the file shrank after it was measured. That is a failure, so
        // `content` counts only when the result is done.
        if (got <= 0) return FileRead::cannot_read;
        filled += static_cast<size_t>(got);
    }
    return FileRead::done;
}

// Defined here, where Native is a complete type, as destroying it requires.
InputFile::InputFile() = default;
InputFile::InputFile(InputFile&& other) noexcept = default;
InputFile& InputFile::operator=(InputFile&& other) noexcept = default;
InputFile::~InputFile() = default;

int InputFile::open(const char* path) {
    const auto wide = wide_text(path);
    if (!wide || wide->empty()) return wide ? -ENOENT : -EINVAL;
    Opened opened =
        open_handle(*wide, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (opened.error != 0) return opened.error;
    // Reached only on success, so a failed open leaves an earlier file in place.
    native_ = std::make_unique<Native>(Native{std::move(opened.handle)});
    return 0;
}

int InputFile::measure(uint64_t& size) {
    LARGE_INTEGER end{};
    // Seeking to the end gives the size, and the second seek rewinds: a measure between reads
    // makes the next one start over.
    if (!::SetFilePointerEx(native_->handle.get(), LARGE_INTEGER{}, &end, FILE_END) ||
        !::SetFilePointerEx(native_->handle.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return error_from_windows(::GetLastError());
    }
    size = static_cast<uint64_t>(end.QuadPart);
    return 0;
}

int64_t InputFile::read(void* buffer, size_t capacity) {
    return read_some(native_->handle.get(), buffer, capacity);
}

void InputFile::close() {
    native_.reset();
}

}  // namespace lunvex::platform
