// Page files built into the program (by lunvex_embed_files in embed_files.cmake), served by exact
// path only: nothing is read from a folder, so no request can name a file outside the set.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lunvex::http {

struct EmbeddedFile {
    std::string_view path;  // as requested, "/index.html"
    std::string_view content_type;
    std::string_view bytes;
};

// The file a request path names: "/" means "/index.html"; any other path must match exactly.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// A content type from a file name's extension (text types with charset=utf-8),
// application/octet-stream for one not known.
std::string_view content_type_for(std::string_view file_name);

}  // namespace lunvex::http
