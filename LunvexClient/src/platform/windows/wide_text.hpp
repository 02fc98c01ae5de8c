// Paths are UTF-8 inside the library; the Windows calls take UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lunvex::platform {

// Nothing for text that is not valid UTF-8 (or UTF-16), rather than a path with replacement
// characters that names some other file.
std::optional<std::wstring> wide_text(std::string_view utf8);
std::optional<std::string> utf8_text(std::wstring_view wide);

// The path `name` (UTF-8) in the folder `folder`; nothing when the name does not convert.
std::optional<std::wstring> wide_child(const std::wstring& folder, const char* name);

}  // namespace lunvex::platform
