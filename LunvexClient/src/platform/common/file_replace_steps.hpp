// The steps of a replace that every system takes alike: choosing a free temporary name beside
// the target and writing the content whole, both through the seams of file_replace.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../file_replace.hpp"

namespace lunvex::platform {

// Creates `file` beside `target` in `folder` under a name of this process's own, trying
// further names while one is taken. The name it has, or empty when none could be created.
std::string create_temporary_file(const Folder& folder, const char* target, uint64_t process_id,
                                  file_replace_hooks::TemporaryFile& file);

// Writes all of `content`; false when a write fails or writes nothing.
bool write_whole(file_replace_hooks::TemporaryFile& file, std::string_view content);

}  // namespace lunvex::platform
