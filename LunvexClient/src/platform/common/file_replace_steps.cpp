#include "file_replace_steps.hpp"

#include <atomic>
#include <cerrno>

namespace lunvex::platform {

namespace file_replace_hooks {
CreateFunction create_function = default_create;
WriteFunction write_function = default_write;
}  // namespace file_replace_hooks

namespace {
constexpr int kNameAttempts = 100;
}  // namespace

std::string create_temporary_file(const Folder& folder, const char* target, uint64_t process_id,
                                  file_replace_hooks::TemporaryFile& file) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Appended piece by piece: GCC 12 at -O3 reads the chain of temporaries as an
        // overlapping copy (-Wrestrict) and a Release build with warnings as errors fails.
        std::string name = ".";
        name += target;
        name += '.';
        name += std::to_string(process_id);
        name += '.';
        name += std::to_string(counter.fetch_add(1));
        name += ".tmp";
        const int error = file_replace_hooks::create_function(folder, name.c_str(), file);
        if (error == 0) return name;
        // A name taken by another writer, or planted as a link, is skipped; any other failure
        // would repeat with every name.
        if (error != -EEXIST) return {};
    }
    return {};
}

bool write_whole(file_replace_hooks::TemporaryFile& file, std::string_view content) {
    while (!content.empty()) {
        const int64_t written =
            file_replace_hooks::write_function(file, content.data(), content.size());
        if (written == -EINTR) continue;
        if (written <= 0) return false;
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace lunvex::platform
