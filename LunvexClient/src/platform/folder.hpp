// A folder held open, so that the files below it are reached through the folder that was
// checked, not through a path that someone could swap underneath.
#pragma once

#include <memory>
#include <string>

namespace lunvex::platform {

class Folder {
public:
    // What the system holds for the folder; each platform defines it.
    struct Native;

    Folder();
    explicit Folder(std::unique_ptr<Native> native);
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    bool is_open() const { return native_ != nullptr; }
    const Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

// Opens the existing folder `path` (UTF-8). 0 or -errno (-ENOTDIR for a file of another kind).
int open_folder(const std::string& path, Folder& folder);

}  // namespace lunvex::platform
