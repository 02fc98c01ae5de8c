// The capture's output folder: the paths spelt inside it, and the folder made level by level
// with the umask's mode, or refused with the level at fault and the cause.
#include "output_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.hpp"

namespace lunvex::tool {
namespace {

using ::testing::Optional;

TEST(OutputFolder, PathsInsideItKeepOneSeparator) {
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {{"frames", "frames/f.fits"},
                 {"frames/", "frames/f.fits"},
                 {"frames//", "frames/f.fits"},
                 {"/data/run1/", "/data/run1/f.fits"},
                 {"/", "/f.fits"},
                 {"//", "/f.fits"},
                 {".", "./f.fits"},
                 {"", "f.fits"}};
    for (const auto& c : cases) EXPECT_EQ(path_in(c.folder, "f.fits"), c.path) << c.folder;
}

class OutputFolderOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::make_temp_folder("lunvex-out-");
        old_mask_ = ::umask(027);  // not the usual 022, so that the mode shows it was applied
    }
    void TearDown() override {
        ::umask(old_mask_);
        std::filesystem::remove_all(root_);
    }
    std::string at(const std::string& name) const { return root_ + "/" + name; }
    static unsigned mode_of(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777U;
    }

    std::string root_;
    mode_t old_mask_ = 0;
};

TEST_F(OutputFolderOnDisk, MakesEveryMissingLevelWithTheUmasksMode) {
    EXPECT_EQ(prepare_output_folder(at("night/frames/")), std::nullopt);
    EXPECT_EQ(mode_of(at("night")), 0750U);
    EXPECT_EQ(mode_of(at("night/frames")), 0750U);
    // An existing folder is taken as it is, and the trial file leaves nothing behind.
    EXPECT_EQ(prepare_output_folder(at("night")), std::nullopt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("night")), {}), 1);
}

TEST_F(OutputFolderOnDisk, NamesTheLevelThatCannotBeAFolder) {
    std::ofstream(at("file")) << "in the way";
    EXPECT_THAT(prepare_output_folder(at("file")),
                Optional("output folder " + at("file") + " cannot be made: it is not a folder"));
    EXPECT_THAT(prepare_output_folder(at("file/frames/")),
                Optional("output folder " + at("file/frames/") + " cannot be made: " + at("file") +
                         " is not a folder"));
    EXPECT_FALSE(std::filesystem::exists(at("file/frames")));
    EXPECT_THAT(prepare_output_folder(""),
                Optional(std::string("--out needs a folder; \".\" is the current one")));
}

}  // namespace
}  // namespace lunvex::tool
