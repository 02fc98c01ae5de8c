// The local application-data folder, through a seam: tests hand in a fake of the shell's
// known-folder call, whose answer on a test machine (or under Wine) says nothing.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lunvex::platform {

struct KnownFolderCalls {
    decltype(&::SHGetKnownFolderPath) get_known_folder_path;
    decltype(&::CoTaskMemFree) free_memory;
};

// The system's own functions.
const KnownFolderCalls& system_known_folder_calls();

// FOLDERID_LocalAppData in UTF-8; nothing when the call fails, gives an empty or relative
// path, or one that does not convert. The memory the call hands out is freed in every case.
std::optional<std::string> local_app_data_folder(const KnownFolderCalls& calls);

// How many characters of `path` name its root, which cannot be created: 3 for "C:\", 2 for
// "C:", 1 for "\", the whole "\\server\share\" of a network path, with the "\\?\" prefix
// counted in; 0 for a relative path.
size_t path_root_length(std::wstring_view path);

}  // namespace lunvex::platform
