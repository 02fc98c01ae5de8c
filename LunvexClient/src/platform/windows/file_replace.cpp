#include "file_replace.hpp"

#include <cerrno>
#include <optional>
#include <string>

#include "../common/file_replace_steps.hpp"
#include "native_files.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

namespace file_replace_hooks {
int default_create(const Folder& folder, const char* name, TemporaryFile& file) {
    const auto path = wide_child(folder.native().path, name);
    if (!path) return -EINVAL;
    // CREATE_NEW fails on any existing name, a link included, so nothing planted is opened.
    // No one else may open the file until it is complete and in place.
    Opened opened = open_handle(*path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    file.handle = std::move(opened.handle);
    return opened.error;
}
int64_t default_write(TemporaryFile& file, const void* bytes, size_t count) {
    // WriteFile takes a 32-bit count; the caller writes the rest in further calls.
    constexpr size_t kLargestWrite = size_t{1} << 30;
    const auto wanted = static_cast<DWORD>(count < kLargestWrite ? count : kLargestWrite);
    DWORD written = 0;
    if (!::WriteFile(file.handle.get(), bytes, wanted, &written, nullptr)) {
        return error_from_windows(::GetLastError());
    }
    return written;
}
}  // namespace file_replace_hooks

namespace {

// A temporary file that removes itself unless it has been moved into place.
class Replacement {
public:
    Replacement(const Folder& folder, const char* target) : folder_(folder), target_(target) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        file_.handle.reset();
        if (name_.empty()) return;
        if (const auto path = path_of(name_)) ::DeleteFileW(path->c_str());
    }

    bool create() {
        if (!path_of(target_)) return false;
        name_ = create_temporary_file(folder_, target_.c_str(), ::GetCurrentProcessId(), file_);
        return !name_.empty();
    }

    bool write_all(std::string_view content) { return write_whole(file_, content); }

    // Only content that reached the disk whole, with a clean close, may replace the old file.
    // The move replaces a link at the name itself, as a rename does, and returns only once the
    // new name is on the disk.
    bool commit() {
        if (!::FlushFileBuffers(file_.handle.get())) return false;
        if (!::CloseHandle(file_.handle.release())) return false;
        const auto from = path_of(name_);
        const auto to = path_of(target_);
        if (!from || !to ||
            !::MoveFileExW(from->c_str(), to->c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return false;
        }
        name_.clear();
        return true;
    }

private:
    std::optional<std::wstring> path_of(const std::string& name) const {
        return wide_child(folder_.native().path, name.c_str());
    }

    const Folder& folder_;
    std::string target_;
    std::string name_;
    file_replace_hooks::TemporaryFile file_;
};

}  // namespace

ReplaceResult replace_file(const Folder& folder, const char* name, std::string_view content) {
    Replacement temporary(folder, name);
    if (!temporary.create()) return ReplaceResult::cannot_create;
    if (!temporary.write_all(content) || !temporary.commit()) return ReplaceResult::write_failed;
    return ReplaceResult::replaced;
}

}  // namespace lunvex::platform
