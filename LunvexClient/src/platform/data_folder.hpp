// The per-user folder for local application data, and creating a folder with the missing
// folders above it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace lunvex::platform {

// The choice among the sources, in order: an absolute XDG_DATA_HOME; else HOME (or, without
// HOME, the password database's home folder) followed by "/.local/share". Null or empty
// arguments are absent sources. No folder when none of them gives one.
std::optional<std::string> choose_data_folder(const char* xdg_data_home, const char* home,
                                              const char* password_home);

// The folder for this process's user, from its environment and the password database.
std::optional<std::string> user_data_folder();

// Creates every missing folder of `path` with `mode`; an existing folder (or a link to one) is
// accepted, an existing file of another kind is not. 0 or -errno.
int create_folder_chain(const std::string& path, mode_t mode);

}  // namespace lunvex::platform
