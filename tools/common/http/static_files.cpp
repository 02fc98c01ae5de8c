/*
 * Looks up embedded pages by path and picks content types by file name suffix, using linear
 * searches over small tables.
 */
#include "static_files.hpp"

#include <array>
#include <utility>

namespace lunvex::http {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
    if (path == "/") path = "/index.html";
    // The result points into the caller's span, so it is valid only as long as that array; nullptr
    // means no match.
    for (const auto& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

std::string_view content_type_for(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // extension. Matching is case-sensitive, so "A.PNG" gets the fallback type.
    for (const auto& [extension, type] : types)
        if (name.size() >= extension.size() &&
            name.substr(name.size() - extension.size()) == extension)
            return type;
    return "application/octet-stream";
}

}  // namespace lunvex::http
