// Where a Linux user's data folder comes from.
#pragma once

#include <optional>
#include <string>

namespace lunvex::platform {

// The choice among the sources, in order: an absolute XDG_DATA_HOME; else HOME (or, without
// HOME, the password database's home folder) followed by "/.local/share". Null or empty
// arguments are absent sources. No folder when none of them gives one.
std::optional<std::string> choose_data_folder(const char* xdg_data_home, const char* home,
                                              const char* password_home);

}  // namespace lunvex::platform
