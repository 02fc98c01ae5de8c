// A text chart of a series over the last minutes: rows of marks, the newest on the right.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lunvex::tool {

// `samples` oldest first; a missing sample (no answer) leaves its column blank. Returns
// `height` rows of `width` characters, each prefixed with the row's value, top row highest.
std::vector<std::string> chart_rows(const std::deque<std::optional<double>>& samples, size_t width,
                                    size_t height, const char* unit);

}  // namespace lunvex::tool
