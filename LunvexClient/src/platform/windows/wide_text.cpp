/*
 * Converts between UTF-8 and UTF-16 with two calls each way: the first, given no buffer, returns
 * the length needed, and the second fills a string of exactly that size. Text that cannot be
 * converted exactly comes back as nullopt. wide_child builds on wide_text and so refuses the same
 * names.
 */
#include "wide_text.hpp"

#include <windows.h>

#include <climits>

namespace lunvex::platform {

std::optional<std::wstring> wide_text(std::string_view utf8) {
    // The conversion call fails on a length of 0, so empty text is answered here and not taken for
    // an error.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    const int wide_length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                            wide_length) != wide_length) {
        return std::nullopt;
    }
    // A NUL inside would cut the path short at the call and name another file.
    if (wide.find(L'\0') != std::wstring::npos) return std::nullopt;
    return wide;
}

// Unlike wide_text, this keeps a NUL inside the text.
std::optional<std::string> utf8_text(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    if (wide.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    const int utf8_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                                nullptr, 0, nullptr, nullptr);
    if (utf8_length <= 0) return std::nullopt;
    std::string utf8(static_cast<size_t>(utf8_length), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(),
                            utf8_length, nullptr, nullptr) != utf8_length) {
        return std::nullopt;
    }
    return utf8;
}

std::optional<std::wstring> wide_child(const std::wstring& folder, const char* name) {
    auto wide_name = wide_text(name);
    if (!wide_name) return std::nullopt;
    // The separator is added whatever the folder ends in, so an empty name gives the folder with a
    // backslash behind it.
    return folder + L'\\' + *wide_name;
}

}  // namespace lunvex::platform
