#include "output_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lunvex::tool {
namespace {

// The cause of a level that exists as something else, spelt with the level's name.
constexpr const char* kNotAFolder = " is not a folder";

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes `level` unless it is there: nullopt when it is a folder now, else the cause in words.
std::optional<std::string> make_level(const std::string& level) {
    struct stat info {};
    if (::stat(level.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return std::nullopt;
        return std::string(kNotAFolder);
    }
    if (errno != ENOENT) return std::string(std::strerror(errno));
    // Another process may make it between the look and the mkdir: then it is there, as wanted.
    if (::mkdir(level.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(level))) {
        return std::nullopt;
    }
    return std::string(std::strerror(errno));
}

}  // namespace

std::string path_in(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const size_t last = folder.find_last_not_of('/');
    if (last == std::string::npos) return "/" + name;  // the root, however spelt
    return folder.substr(0, last + 1) + "/" + name;
}

std::optional<std::string> prepare_output_folder(const std::string& folder) {
    if (folder.empty()) return "--out needs a folder; \".\" is the current one";
    // Each level from the top, so that the message can name the one that failed.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string level = folder.substr(0, at);
        if (level.empty() || level.back() == '/') {
            if (at == std::string::npos) break;
            continue;  // a doubled separator adds no level
        }
        if (const auto cause = make_level(level)) {
            // The level at fault is named where it is not the folder itself.
            const bool whole =
                at == std::string::npos || folder.find_first_not_of('/', at) == std::string::npos;
            const std::string said = *cause == kNotAFolder ? (whole ? "it" : level) + *cause
                                                           : (whole ? "" : level + ": ") + *cause;
            return "output folder " + folder + " cannot be made: " + said;
        }
        if (at == std::string::npos) break;
    }
    // access() would judge by the real user; a trial file judges what the writers will meet.
    const std::string probe = path_in(folder, ".lunvex-write-test-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "output folder " + folder + " cannot be written: " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

}  // namespace lunvex::tool
