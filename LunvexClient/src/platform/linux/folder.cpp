#include "folder.hpp"

#include <fcntl.h>

#include <cerrno>

#include "native_files.hpp"

namespace lunvex::platform {

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;
Folder::~Folder() = default;

int open_folder(const std::string& path, Folder& folder) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return -errno;
    folder = Folder(std::make_unique<Folder::Native>(Folder::Native{std::move(fd)}));
    return 0;
}

}  // namespace lunvex::platform
