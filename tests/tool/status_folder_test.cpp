// The folder where captures publish for monitor: private, never reached through a link, its
// files replaced whole and read with a bound. Each case in a runtime folder of its own.
#include "status_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "environment.hpp"
#include "temp_folder.hpp"

namespace lunvex::tool {
namespace {

namespace fs = std::filesystem;
// Any uid but root's serves, since it is used only where the tests run as root.
constexpr uid_t kOtherUser = 1;

// GoogleTest builds a new fixture for each test, so every test starts with an empty runtime
// folder. Tests call StatusFolder::open only after SetUp has pointed XDG_RUNTIME_DIR at it.
class StatusFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_ = test::make_temp_folder("lunvex-runtime-");
        ::chmod(runtime_.c_str(), 0700);
        test::set_environment("XDG_RUNTIME_DIR", runtime_.c_str());
    }
    void TearDown() override {
        test::set_environment("XDG_RUNTIME_DIR", nullptr);
        fs::remove_all(runtime_);
    }
    std::string runtime_;
};

// lstat looks at the path itself, so a link would show its own mode and not its target's. The mask
// drops the file type bits. If lstat fails, the zeroed struct gives mode 0.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(StatusFolderTest, ARecordIsReplacedWholeAndReadBackFromAFolderOfTheUsersOwn) {
    std::string problem;
    const std::optional<StatusFolder> folder = StatusFolder::open(problem);
    ASSERT_TRUE(folder) << problem;
    EXPECT_EQ(folder->path(), runtime_ + "/lunvex");
    EXPECT_EQ(mode_of(folder->path()), 0700u);
    ASSERT_TRUE(folder->write("capture-1-10.0.0.2.json", "first\n", problem)) << problem;
    // The second write uses the same name: appending would make the read below return both lines.
    ASSERT_TRUE(folder->write("capture-1-10.0.0.2.json", "second\n", problem)) << problem;
    EXPECT_EQ(folder->read("capture-1-10.0.0.2.json"), "second\n");
    // Only the group and other bits are tested; the owner's bits are left open.
    EXPECT_EQ(mode_of(folder->path() + "/capture-1-10.0.0.2.json") & 077, 0u);
    std::vector<std::string> entries;
    // The folder is listed directly and not through names(), so that a temporary file left by
    // either write would show up here.
    for (const auto& entry : fs::directory_iterator(folder->path())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"capture-1-10.0.0.2.json"});
    EXPECT_EQ(folder->names(), entries);
}

TEST_F(StatusFolderTest, OnlyARegularFileOfTheUsersOwnWithinTheBoundIsRead) {
    std::string problem;
    const std::optional<StatusFolder> folder = StatusFolder::open(problem);
    ASSERT_TRUE(folder) << problem;
    const std::string at = folder->path() + "/";
    // The link's target is an ordinary readable file of the same user, so a refusal can only come
    // from the link.
    std::ofstream(runtime_ + "/elsewhere.json") << "planted\n";
    // The bound is inclusive: kMostBytes bytes are read in full, and the "too large" case has just
    // one more.
    std::ofstream(at + "bound.json") << std::string(StatusFolder::kMostBytes, 'x');
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a link",
         [&](const std::string& path) { fs::create_symlink(runtime_ + "/elsewhere.json", path); }},
        {"too large",
         [](const std::string& path) {
             std::ofstream(path) << std::string(StatusFolder::kMostBytes + 1, 'x');
         }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
    };
    // A plain blocking open of the pipe would wait for a writer that never comes, so a read that
    // opened it that way would hang the test instead of failing it.
    for (const auto& [what, make] : cases) {
        const std::string name = std::string(what) + ".json";
        make(at + name);
        EXPECT_FALSE(folder->read(name)) << what;
    }
    EXPECT_EQ(folder->read("bound.json")->size(), StatusFolder::kMostBytes);
    // Changing a file's owner takes root, so other users skip this part. Root may read any file,
    // so the refusal must come from a check of the owner and not from a failed open.
    if (::geteuid() == 0) {
        std::ofstream(at + "other.json") << "planted\n";
        ASSERT_EQ(::chown((at + "other.json").c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(folder->read("other.json")) << "another user's file";
    }
}

TEST_F(StatusFolderTest, AFolderOthersCouldEnterOrPlantIsRefusedAndSaysWhy) {
    const std::string lunvex = runtime_ + "/lunvex";
    const std::string elsewhere = runtime_ + "/elsewhere";
    // The link's target is private and the user's own, so it would pass as a status folder if the
    // link were followed.
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    struct Case {
        const char* what;
        std::function<void()> make;
        // A fragment to look for in the message; the rest of the wording is not pinned.
        const char* problem;
    };
    std::vector<Case> cases = {
        {"open to others",
         [&] {
             // The mode is set by chmod because the umask cuts what create_directory makes: under
             // a umask of 077 the folder would be 0700 and not open to others at all.
             fs::create_directory(lunvex);
             ::chmod(lunvex.c_str(), 0755);
         },
         "is open to other users"},
        {"a link", [&] { fs::create_directory_symlink(elsewhere, lunvex); },
         "is a link or no folder"},
        {"a file", [&] { std::ofstream(lunvex) << "x"; }, "is a link or no folder"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [&] {
                             // Mode 0700 leaves the owner as the only thing wrong with this
                             // folder.
                             fs::create_directory(lunvex);
                             ::chmod(lunvex.c_str(), 0700);
                             // A failed ASSERT returns from this lambda only, not from the test,
                             // so the loop still goes on to open.
                             ASSERT_EQ(::chown(lunvex.c_str(), kOtherUser, kOtherUser), 0);
                         },
                         "belongs to another user"});
    }
    for (const Case& c : cases) {
        // Each case needs the name free. remove_all deletes a link and not what it points to, and
        // does nothing when the path is missing, as in the first round.
        fs::remove_all(lunvex);
        c.make();
        // Declared afresh for each case, so that an earlier message cannot satisfy the search
        // below.
        std::string problem;
        EXPECT_FALSE(StatusFolder::open(problem)) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

TEST_F(StatusFolderTest, ListsAtMostItsBoundOfRecordsAndNoTemporaryFiles) {
    std::string problem;
    const std::optional<StatusFolder> folder = StatusFolder::open(problem);
    ASSERT_TRUE(folder) << problem;
    // Ten records more than the bound, so the list has to be cut.
    for (size_t i = 0; i < StatusFolder::kMostNames + 10; ++i) {
        std::ofstream(folder->path() + "/r" + std::to_string(i) + ".json") << "{}";
    }
    std::ofstream(folder->path() + "/.r.json.tmp") << "{}";
    std::ofstream(folder->path() + "/notes.txt") << "x";
    // Only the count is checked, because a directory is listed in no set order and any of the
    // records may be the ones kept.
    EXPECT_EQ(folder->names().size(), StatusFolder::kMostNames);
}

}  // namespace
}  // namespace lunvex::tool
