// A frame written from a ring slot that the receiver reused meanwhile: whatever the format, the
// writer leaves nothing behind (neither the file nor its temporary name, nor a raw file's side
// file) and says so with kFrameOverwritten, not with an error for the user.
#include "frame_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LunvexClient.h"
#include "temp_folder.hpp"

namespace lunvex::tool {
namespace {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(FrameFiles, a_frame_overwritten_during_its_write_leaves_no_file) {
    struct Form {
        Format format;
        fits::Compression compression;
    };
    const Form forms[] = {{Format::Raw, fits::Compression::None},
                          {Format::Fits, fits::Compression::None},
                          {Format::Fits, fits::Compression::Rice},
                          {Format::Tiff, fits::Compression::None}};
    const std::vector<uint16_t> pixels(LUNVEX_FRAME_PIXELS, 1234);
    FrameMeta meta;
    meta.frame_number = 7;
    meta.image_type = "Light Frame";
    const std::string folder = test::make_temp_folder("lunvex-frame-files-");
    for (const Form& form : forms) {
        const std::string what = extension_of(form.format, form.compression);
        int asked = 0;
        std::string problem;
        EXPECT_EQ(write_frame(form.format, form.compression, folder, "lapped", pixels.data(), meta,
                              problem, nullptr,
                              [&] {
                                  ++asked;
                                  return false;
                              }),
                  kFrameOverwritten)
            << what;
        EXPECT_EQ(asked, 1) << what;
        EXPECT_TRUE(problem.empty()) << what << ": " << problem;
        EXPECT_TRUE(names_in(folder).empty()) << what << ": " << names_in(folder).front();
        // Intact, the same write leaves the file under its final name.
        EXPECT_EQ(write_frame(form.format, form.compression, folder, "kept", pixels.data(), meta,
                              problem, nullptr, [] { return true; }),
                  0)
            << what << ": " << problem;
        EXPECT_TRUE(std::filesystem::exists(folder + "/kept" + what)) << what;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lunvex::tool
