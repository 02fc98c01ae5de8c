#include "data_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "data_folder_choice.hpp"

namespace lunvex::platform {
namespace {

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

std::optional<std::string> password_home_folder() {
    constexpr size_t kFirstSize = 4096;
    constexpr size_t kLargestSize = size_t{1} << 20;
    for (size_t size = kFirstSize; size <= kLargestSize; size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) continue;
        if (error != 0 || found == nullptr || !present(found->pw_dir)) return std::nullopt;
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

// 0 when `folder` is (or now is) a folder. Checking first keeps read-only or foreign parent
// folders, where mkdir could fail with another error, from ending the walk.
int ensure_folder(const std::string& folder, mode_t mode) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : -ENOTDIR;
    if (::mkdir(folder.c_str(), mode) == 0) return 0;
    const int error = errno;
    if (error != EEXIST) return -error;
    // Made by someone else in the meantime; it still has to be a folder.
    if (::stat(folder.c_str(), &info) != 0) return -errno;
    return S_ISDIR(info.st_mode) ? 0 : -ENOTDIR;
}

}  // namespace

std::optional<std::string> choose_data_folder(const char* xdg_data_home, const char* home,
                                              const char* password_home) {
    // A relative XDG_DATA_HOME is invalid by its own convention and would follow the working
    // folder around.
    if (present(xdg_data_home) && xdg_data_home[0] == '/') return std::string(xdg_data_home);
    const char* base = present(home) ? home : password_home;
    if (!present(base)) return std::nullopt;
    return std::string(base) + "/.local/share";
}

std::optional<std::string> user_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The password database is asked only when the environment names no folder.
    if (auto folder = choose_data_folder(xdg, home, nullptr)) return folder;
    const auto password_home = password_home_folder();
    return choose_data_folder(xdg, home, password_home ? password_home->c_str() : nullptr);
}

std::string child_path(const std::string& folder, std::string_view name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

int create_folder_chain(const std::string& path, uint32_t permissions) {
    if (path.empty()) return -ENOENT;
    const auto mode = static_cast<mode_t>(permissions);
    for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
        if (path[end - 1] == '/') continue;  // "//" adds no folder
        if (const int error = ensure_folder(path.substr(0, end), mode); error != 0) return error;
    }
    return ensure_folder(path, mode);
}

}  // namespace lunvex::platform
