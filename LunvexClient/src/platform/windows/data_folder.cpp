#include "data_folder.hpp"

#include <cerrno>
#include <memory>

#include "known_folder.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {
namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The end of the path component that starts at `from`, or the path's end.
size_t component_end(std::wstring_view path, size_t from) {
    size_t end = from;
    while (end < path.size() && !is_separator(path[end])) ++end;
    return end;
}

// "\\server\share\" and "\\?\UNC\server\share\": the two components and what follows them.
size_t share_root_length(std::wstring_view path, size_t server) {
    const size_t share = component_end(path, server);
    if (share == path.size()) return share;
    const size_t end = component_end(path, share + 1);
    return end == path.size() ? end : end + 1;
}

size_t drive_root_length(std::wstring_view path, size_t from) {
    if (path.size() < from + 2 || path[from + 1] != L':') return from;
    return path.size() > from + 2 && is_separator(path[from + 2]) ? from + 3 : from + 2;
}

// 0 when `folder` is (or now is) a folder. Checking first keeps read-only or foreign parent
// folders, where creating could fail with another error, from ending the walk.
int ensure_folder(const std::wstring& folder) {
    DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -ENOTDIR;
    }
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return 0;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error_from_windows(error);
    // Made by someone else in the meantime; it still has to be a folder.
    attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return error_from_windows(::GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -ENOTDIR;
}

}  // namespace

size_t path_root_length(std::wstring_view path) {
    constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view kVerbatimPrefix = L"\\\\?\\";
    if (path.substr(0, kUncPrefix.size()) == kUncPrefix) {
        return share_root_length(path, kUncPrefix.size());
    }
    if (path.substr(0, kVerbatimPrefix.size()) == kVerbatimPrefix) {
        return drive_root_length(path, kVerbatimPrefix.size());
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        return share_root_length(path, 2);
    }
    if (!path.empty() && is_separator(path[0])) return 1;
    return drive_root_length(path, 0);
}

const KnownFolderCalls& system_known_folder_calls() {
    static const KnownFolderCalls calls{::SHGetKnownFolderPath, ::CoTaskMemFree};
    return calls;
}

std::optional<std::string> local_app_data_folder(const KnownFolderCalls& calls) {
    PWSTR path = nullptr;
    const HRESULT result =
        calls.get_known_folder_path(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
    // The call hands out its memory even when it fails, and it is ours to free either way.
    const std::unique_ptr<wchar_t, decltype(calls.free_memory)> owned(path, calls.free_memory);
    if (FAILED(result) || path == nullptr) return std::nullopt;
    // Anything short of a drive or network root would follow the working folder around.
    if (path_root_length(path) < 3) return std::nullopt;
    return utf8_text(path);
}

std::optional<std::string> user_data_folder() {
    return local_app_data_folder(system_known_folder_calls());
}

std::string child_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    path += '\\';
    path += name;
    return path;
}

int create_folder_chain(const std::string& path, uint32_t /*mode*/) {
    if (path.empty()) return -ENOENT;
    const auto wide = wide_text(path);
    if (!wide) return -EINVAL;
    const size_t root = path_root_length(*wide);
    for (size_t end = wide->find_first_of(L"\\/", root); end != std::wstring::npos;
         end = wide->find_first_of(L"\\/", end + 1)) {
        if (end == 0 || is_separator((*wide)[end - 1])) continue;  // "\\" adds no folder
        if (const int error = ensure_folder(wide->substr(0, end)); error != 0) return error;
    }
    return ensure_folder(*wide);
}

}  // namespace lunvex::platform
