// The per-user folder for local application data, and creating a folder with the missing
// folders above it. Paths are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lunvex::platform {

// The folder for this process's user: on Linux from its environment and the password
// database, on Windows the local application-data folder. No folder when there is none.
std::optional<std::string> user_data_folder();

// `folder` and `name` joined with this system's separator.
std::string child_path(const std::string& folder, std::string_view name);

// Creates every missing folder of `path`; an existing folder (or a link to one) is accepted,
// an existing file of another kind is not. On Linux new folders get the permission bits `mode`;
// on Windows they inherit their parent's access rules, which keep a user's local
// application-data folder private. 0 or -errno.
int create_folder_chain(const std::string& path, uint32_t mode);

}  // namespace lunvex::platform
