// The live view's page files (index.html, view.js, view.css), built into the program.
#pragma once

#include <span>

#include "static_files.hpp"

std::span<const lunvex::http::EmbeddedFile> lunvex_view_page();

namespace lunvex::view {

inline std::span<const http::EmbeddedFile> page_files() {
    return lunvex_view_page();
}

}  // namespace lunvex::view
