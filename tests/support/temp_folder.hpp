// A new folder of the test's own under the system's temporary folder, on every system.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace lunvex::test {

// The folder's path, made empty and new; aborts the test process when no name is free.
inline std::string make_temp_folder(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 names(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / (prefix + std::to_string(names() % 1000000000));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    std::abort();
}

}  // namespace lunvex::test
