#include "monitor_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lunvex::tool {

std::vector<std::string> chart_rows(const std::deque<std::optional<double>>& samples, size_t width,
                                    size_t height, const char* unit) {
    // The newest `width` samples, one column each.
    const size_t first = samples.size() > width ? samples.size() - width : 0;
    double low = INFINITY, high = -INFINITY;
    for (size_t i = first; i < samples.size(); ++i) {
        if (!samples[i]) continue;
        low = std::min(low, *samples[i]);
        high = std::max(high, *samples[i]);
    }
    if (!std::isfinite(low)) low = high = 0;
    // A flat series still gets a band, so that its line sits mid-chart.
    if (high - low < 1) {
        const double middle = (high + low) / 2;
        low = middle - 0.5;
        high = middle + 0.5;
    }
    std::vector<std::string> rows(height, std::string(width, ' '));
    for (size_t i = first; i < samples.size(); ++i) {
        const size_t column = i - first;
        if (!samples[i]) {
            for (std::string& row : rows) row[column] = ':';
            continue;
        }
        const double share = (*samples[i] - low) / (high - low);
        const auto level =
            static_cast<size_t>(std::lround(share * static_cast<double>(height - 1)));
        rows[height - 1 - level][column] = '*';
    }
    for (size_t r = 0; r < height; ++r) {
        const double value =
            high - (high - low) * static_cast<double>(r) / static_cast<double>(height - 1);
        char label[24];
        std::snprintf(label, sizeof label, "%7.1f %-2s|", value, unit);
        rows[r] = label + rows[r];
    }
    return rows;
}

}  // namespace lunvex::tool
