// The setup-file update on a real file system, in a data folder of the test's own.
#include "files/setup_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_names.hpp"
#include "platform/file_replace.hpp"
#include "platform/linux/data_folder_choice.hpp"
#include "protocol/setup_document.hpp"
#include "replace_faults.hpp"
#include "setup_file_helpers.hpp"
#include "test_net.hpp"

namespace {

namespace fs = std::filesystem;
namespace hooks = lunvex::platform::file_replace_hooks;
using lunvex::record_in_setup_file;
using lunvex::test::file_bytes;
using lunvex::test::refuse_create;
using lunvex::test::setup_camera;
using lunvex::test::write_then_fail;

// The XML declaration that the expected documents start with. It ends in a newline, so the root
// tag opens the second line.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kFileName = "lunvex_camera_setup.xml";

// Formats a camera's entry with the library's own formatter, so a test that uses it checks where
// entries are placed, not how they are laid out. A formatting failure is recorded and the test
// goes on with whatever the string holds.
std::string entry_of(const lunvex_camera_properties& properties) {
    std::string entry;
    EXPECT_EQ(lunvex::protocol::format_setup_entry(properties, entry), 0);
    return entry;
}

// Replaces the whole content of the file at `path`. The assertion returns from this helper only,
// so the calling test goes on after a failure.
void write_bytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Returns hidden names as well, so the lock file and leftovers show up in comparisons. Directory
// iteration has no fixed order, hence the sort. A folder that cannot be opened gives an empty list
// instead of an exception.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(folder, ignored)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file-type bits but keeps set-user-ID, set-group-ID and sticky, so a
// comparison with 0700 also fails if one of those is set. If stat fails, the zeroed struct makes
// the result 0.
mode_t permissions_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets or removes one environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before the environment changes, because the pointer
    // from getenv may not survive a setenv or unsetenv. A null `value` removes the variable, which
    // is a different state from setting it to "".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that did not exist before is removed again rather than left empty. Objects for
    // the same variable must end in reverse order of creation, as nested scopes do, or an older
    // value is restored too early.
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // Empty optional when the variable was unset; an optional holding "" when it was set but
    // empty.
    std::optional<std::string> previous_;
};

class SetupFile : public testing::Test {
protected:
    std::string folder() const { return home_.path() + "/Lunvex"; }
    std::string file() const { return home_.setup_file(); }
    // For tests that must place something in the folder before the first update. It fails if the
    // folder already exists, so it has to run before any update in the same test.
    void make_folder() const { ASSERT_EQ(::mkdir(folder().c_str(), 0755), 0); }

    lunvex::test::ScopedDataHome home_;
};

// Covers both ways to have no properties: a null handle and a handle that was created but never
// connected. The data folder must stay empty, so not even the setup folder or its lock file may
// appear.
TEST_F(SetupFile, HandleWithoutPropertiesTouchesNothing) {
    EXPECT_EQ(lunvex::update_setup_file(nullptr), -22);
    lunvex_camera* unconnected = lunvex_camera_create();
    ASSERT_NE(unconnected, nullptr);
    EXPECT_EQ(lunvex::update_setup_file(unconnected), -22);
    lunvex_camera_destroy(unconnected);
    EXPECT_TRUE(names_in(home_.path()).empty());
}

TEST_F(SetupFile, CreatesMissingDataFoldersPrivatelyAndTheFile) {
    // Three levels are missing here (`fresh`, `.local` and `share`), so the update has to create
    // the whole chain and not just the last folder.
    const std::string data = home_.path() + "/fresh/.local/share";
    const ScopedEnv xdg("XDG_DATA_HOME", data.c_str());

    ASSERT_EQ(record_in_setup_file(setup_camera(1234)), 0);

    for (const auto& created : {home_.path() + "/fresh", home_.path() + "/fresh/.local", data}) {
        EXPECT_EQ(permissions_of(created), 0700u) << created;
    }
    // Compared with the fixed text of camera 1234 instead of entry_of, so this check also pins the
    // layout of an entry.
    EXPECT_EQ(file_bytes(data + "/Lunvex/" + kFileName),
              std::string(kHead) + "<cameras>\n" + std::string(lunvex::test::kCamera1234Entry) +
                  "</cameras>\n");
    // The lock file stays after the update, while a temporary file would show up as an extra name.
    // The lock comes first because '.' sorts before 'l'.
    EXPECT_EQ(names_in(data + "/Lunvex"),
              (std::vector<std::string>{".lunvex_camera_setup.lock", kFileName}));
}

TEST_F(SetupFile, AppendsOtherCamerasAndReplacesTheSameCameraInPlace) {
    ASSERT_EQ(record_in_setup_file(setup_camera(11)), 0);
    ASSERT_EQ(record_in_setup_file(setup_camera(22, 0x0A000004, 0x0A000003)), 0);
    const std::string two = std::string(kHead) + "<cameras>\n" + entry_of(setup_camera(11)) +
                            entry_of(setup_camera(22, 0x0A000004, 0x0A000003)) + "</cameras>\n";
    EXPECT_EQ(file_bytes(file()), two);

    // Recording the same properties again must leave the file byte for byte the same.
    ASSERT_EQ(record_in_setup_file(setup_camera(11)), 0);
    EXPECT_EQ(file_bytes(file()), two);

    // Only the addresses of camera 11 change. Its entry must stay ahead of camera 22, which rules
    // out removing it and appending it again.
    ASSERT_EQ(record_in_setup_file(setup_camera(11, 0xC0A80002, 0xC0A80001)), 0);
    EXPECT_EQ(file_bytes(file()), std::string(kHead) + "<cameras>\n" +
                                      entry_of(setup_camera(11, 0xC0A80002, 0xC0A80001)) +
                                      entry_of(setup_camera(22, 0x0A000004, 0x0A000003)) +
                                      "</cameras>\n");
}

TEST_F(SetupFile, HandEditedFileKeepsOtherTextAndItsPermissions) {
    make_folder();
    // Tabs and CRLF line ends differ from what the library writes. The edit must replace the entry
    // whole, including the tab before its start tag and the CRLF after its end tag, and keep the
    // other lines with their CRLF.
    const std::string edited = std::string(kHead) +
                               "<cameras>\r\n"
                               "\t<camera>\r\n\t\t<serial_number>11</serial_number>\r\n"
                               "\t</camera>\r\n"
                               "  <!-- bench 3 -->\r\n"
                               "</cameras>\r\n";
    write_bytes(file(), edited);
    // A mode narrower than the usual 0644 of a new file, so the last check can tell a preserved
    // mode from a default one.
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);

    ASSERT_EQ(record_in_setup_file(setup_camera(11)), 0);
    EXPECT_EQ(file_bytes(file()), std::string(kHead) + "<cameras>\r\n" +
                                      entry_of(setup_camera(11)) +
                                      "  <!-- bench 3 -->\r\n</cameras>\r\n");
    EXPECT_EQ(permissions_of(file()), 0600u);
}

// A commented-out entry of the camera used to make every update of it fail with -22.
TEST_F(SetupFile, CommentedOutEntryOfTheCameraDoesNotStopItsUpdate) {
    make_folder();
    const std::string old_entry = "<!--\n" + entry_of(setup_camera(11, 0xC0A80002)) + "-->\n";
    write_bytes(file(), std::string(kHead) + "<cameras>\n" + old_entry + "</cameras>\n");

    // The first pass must append a live entry although the comment holds the same serial number.
    // The second must find that live entry and replace it, so the document stays the same and does
    // not gain another entry.
    for (int update = 0; update < 2; ++update) {
        ASSERT_EQ(record_in_setup_file(setup_camera(11)), 0);
        EXPECT_EQ(file_bytes(file()), std::string(kHead) + "<cameras>\n" + old_entry +
                                          entry_of(setup_camera(11)) + "</cameras>\n");
    }
}

TEST_F(SetupFile, WithoutDataHomeUsesHomeLocalShare) {
    const std::string home = home_.path() + "/user";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const ScopedEnv home_env("HOME", home.c_str());
    // Unset, empty and relative values must all fall back to HOME. The cast gives the list a
    // single element type, since a bare nullptr would not deduce together with the strings. All
    // three rounds record camera 5 in one file, which therefore ends with one entry.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        const ScopedEnv xdg_env("XDG_DATA_HOME", xdg);
        ASSERT_EQ(record_in_setup_file(setup_camera(5)), 0) << (xdg ? xdg : "unset");
    }
    EXPECT_EQ(file_bytes(home + "/.local/share/Lunvex/" + kFileName),
              std::string(kHead) + "<cameras>\n" + entry_of(setup_camera(5)) + "</cameras>\n");
    // Had the relative value been accepted, the folder would have appeared below the working
    // directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(DataFolderChoice, TakesTheFirstUsableSource) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* password_home;
        std::optional<std::string> expected;
    };
    // An absolute XDG value is taken as it is, while either home folder gets "/.local/share"
    // appended. An empty or missing home passes the choice on to the password entry's home, and
    // with nothing usable left there is no folder.
    const Case cases[] = {
        {"/data", "/home/u", "/pw", "/data"},
        {"data", "/home/u", "/pw", "/home/u/.local/share"},
        {"", "/home/u", "/pw", "/home/u/.local/share"},
        {nullptr, nullptr, "/pw", "/pw/.local/share"},
        {nullptr, "", "/pw", "/pw/.local/share"},
        {"rel", nullptr, nullptr, std::nullopt},
        {nullptr, nullptr, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lunvex::platform::choose_data_folder(c.xdg, c.home, c.password_home), c.expected)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
}

// A folder below `base` whose path has exactly `length` characters.
std::string folder_of_length(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // One character is reserved for the slash, and a component gets at most 200 characters to
        // stay below the usual 255-byte name limit. From a 20-character base to length 300, `left`
        // is 279, so 200 are added and the path has 221; then `left` is 78 and the path ends at
        // 300. A base already longer than `length` comes back unchanged, which the caller's size
        // check catches.
        const size_t left = length - path.size() - 1;
        path += '/';
        path.append(std::min<size_t>(left, 200), 'd');
    }
    return path;
}

TEST_F(SetupFile, PathLimitsCountEveryCharacter) {
    // The suffixes are 7 and 31 characters long without a terminating null. The cases thus use
    // data folders of 493, 469 and 468 characters. The first makes the folder path 500 long and
    // fails before the folder is made. The second makes the file path 500 long and fails with the
    // folder (476) already made. The third has a file path of 499 and succeeds.
    constexpr size_t kFolderSuffix = std::string_view("/Lunvex").size();
    constexpr size_t kFileSuffix = std::string_view("/Lunvex/lunvex_camera_setup.xml").size();
    struct Case {
        size_t data_length;
        int32_t status;
        bool folder_made;
    };
    const Case cases[] = {
        {500 - kFolderSuffix, -38, false},
        {500 - kFileSuffix, -38, true},
        {499 - kFileSuffix, 0, true},
    };
    for (const Case& c : cases) {
        const std::string data = folder_of_length(home_.path(), c.data_length);
        ASSERT_EQ(data.size(), c.data_length);
        const ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
        EXPECT_EQ(record_in_setup_file(setup_camera(1)), c.status) << c.data_length;
        EXPECT_EQ(fs::is_directory(data + "/Lunvex"), c.folder_made) << c.data_length;
        EXPECT_EQ(fs::exists(data + "/Lunvex/" + kFileName), c.status == 0) << c.data_length;
    }
}

// One row of the failure table: a state of the data folder that must make the update of camera 7
// return `status` and leave the setup file as it was.
struct FailureCase {
    const char* name;
    int32_t status;
    // Arranges the failure in the data folder `home`; returns the setup file's bytes before
    // the update, or nothing when there is no file.
    std::function<std::optional<std::string>(const std::string& home)> arrange;
};

using lunvex::test::PrintTo;  // prints the case by its name

// A well-formed document for camera 9 only. The updates run against it are for camera 7, so a
// success appends an entry and a failure must leave these bytes alone.
const std::string kOtherCamera =
    std::string(kHead) +
    "<cameras>\n    <camera>\n        <serial_number>9</serial_number>\n"
    "    </camera>\n</cameras>\n";

// Returns the bytes it wrote, so that an `arrange` function can pass them on as the expected
// content after the failed update.
std::optional<std::string> with_setup_file(const std::string& home, std::string_view bytes) {
    ::mkdir((home + "/Lunvex").c_str(), 0755);
    write_bytes(home + "/Lunvex/" + kFileName, bytes);
    return std::string(bytes);
}

const FailureCase kFailures[] = {
    {"DataFolderIsAFile", -13,
     [](const std::string& home) {
         // The variable is set with plain setenv because a ScopedEnv inside this function would
         // undo it on return, before the update runs. The test body restores it.
         write_bytes(home + "/file", "x");
         ::setenv("XDG_DATA_HOME", (home + "/file").c_str(), 1);
         return std::optional<std::string>();
     }},
    {"DataFolderBelowAFile", -13,
     [](const std::string& home) {
         write_bytes(home + "/file", "x");
         ::setenv("XDG_DATA_HOME", (home + "/file/below").c_str(), 1);
         return std::optional<std::string>();
     }},
    {"SetupFolderIsAFile", -13,
     [](const std::string& home) {
         write_bytes(home + "/Lunvex", "x");
         return std::optional<std::string>();
     }},
    {"LockFileNameTaken", -13,
     [](const std::string& home) {
         // The document is valid here, so the folder standing at the lock file's name is the only
         // obstacle.
         const auto before = with_setup_file(home, kOtherCamera);
         ::mkdir((home + "/Lunvex/.lunvex_camera_setup.lock").c_str(), 0755);
         return before;
     }},
    {"SetupFileIsAFolder", -5,
     [](const std::string& home) {
         ::mkdir((home + "/Lunvex").c_str(), 0755);
         ::mkdir((home + "/Lunvex/" + kFileName).c_str(), 0755);
         // Nothing is returned because a folder at the setup file's name has no bytes to compare;
         // the test then checks that no regular file took its place.
         return std::optional<std::string>();
     }},
    {"NoClosingTag", -22,
     [](const std::string& home) {
         return with_setup_file(home, std::string(kHead) + "<cameras>\n");
     }},
    {"KeyOutsideAnEntry", -22,
     [](const std::string& home) {
         // The key is followed by an end tag but has no start tag before it, so no entry encloses
         // it.
         return with_setup_file(home, std::string(kHead) +
                                          "<cameras>\n<serial_number>7</serial_number>\n"
                                          "</camera>\n</cameras>\n");
     }},
    {"KeyInAnUnendedEntry", -22,
     [](const std::string& home) {
         // The entry is opened but never ended. "</cameras>" must not pass for its end tag,
         // although the two differ only in the final 's'.
         return with_setup_file(home, std::string(kHead) +
                                          "<cameras>\n<camera><serial_number>7</serial_number>\n"
                                          "</cameras>\n");
     }},
};

class SetupFileFailure : public testing::TestWithParam<FailureCase> {
protected:
    lunvex::test::ScopedDataHome home_;
};

TEST_P(SetupFileFailure, ReturnsItsStatusAndLeavesTheFileAlone) {
    const FailureCase& c = GetParam();
    // Must come before `arrange`, which may point the variable elsewhere: created later, it would
    // overwrite that choice and remember the wrong value to restore.
    const ScopedEnv restore_xdg("XDG_DATA_HOME", home_.path().c_str());
    const auto before = c.arrange(home_.path());

    EXPECT_EQ(record_in_setup_file(setup_camera(7)), c.status);

    if (before) {
        EXPECT_EQ(file_bytes(home_.setup_file()), before);
    } else {
        // Asks for a regular file and not for mere existence, because in one case a folder
        // occupies this name.
        EXPECT_FALSE(fs::is_regular_file(home_.setup_file()));
    }
    // In some cases the setup folder was never made or is a plain file, so there is nothing to
    // list.
    if (fs::is_directory(home_.path() + "/Lunvex")) {
        for (const auto& name : names_in(home_.path() + "/Lunvex")) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetupFileFailure, testing::ValuesIn(kFailures),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SetupFile, FailedWritesLeaveTheOldFileOrNoneAndNoTemporaryFile) {
    struct Case {
        const char* name;
        bool file_exists;
        hooks::CreateFunction create_function;
        hooks::WriteFunction write_function;
        int32_t status;
    };
    // Each fault, a refused create and a failing write, runs both without a setup file and over an
    // existing one. The first must not bring a file into being, the second must not change the old
    // bytes.
    const Case cases[] = {
        {"create refused, no file", false, refuse_create, hooks::default_write, -13},
        {"write fails, no file", false, hooks::default_create, write_then_fail, -5},
        {"create refused, old file", true, refuse_create, hooks::default_write, -13},
        {"write fails, old file", true, hooks::default_create, write_then_fail, -5},
    };
    make_folder();
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove(file(), ignored);
        if (c.file_exists) write_bytes(file(), kOtherCamera);
        {
            // The inner scope puts the real functions back before the checks and before the next
            // round.
            const lunvex::test::ScopedReplaceHooks failing(c.create_function, c.write_function);
            EXPECT_EQ(record_in_setup_file(setup_camera(7)), c.status) << c.name;
        }
        if (c.file_exists) {
            EXPECT_EQ(file_bytes(file()), kOtherCamera) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(file())) << c.name;
        }
        // The lock file remains even when the update fails, so it is expected in every case; any
        // temporary file would be an additional name.
        EXPECT_EQ(names_in(folder()),
                  c.file_exists ? (std::vector<std::string>{".lunvex_camera_setup.lock", kFileName})
                                : std::vector<std::string>{".lunvex_camera_setup.lock"})
            << c.name;
    }
    // With the system calls back, the same update goes through.
    ASSERT_EQ(record_in_setup_file(setup_camera(7)), 0);
    // The last case left the document of camera 9 in place, so the new entry goes after it, right
    // before the closing tag.
    EXPECT_EQ(file_bytes(file()), std::string(kHead) +
                                      "<cameras>\n    <camera>\n        <serial_number>9"
                                      "</serial_number>\n    </camera>\n" +
                                      entry_of(setup_camera(7)) + "</cameras>\n");
}

TEST_F(SetupFile, LinkAtTheFileNameIsReplacedNotFollowed) {
    make_folder();
    const std::string target = home_.path() + "/elsewhere.xml";
    const std::string missing_target = home_.path() + "/nowhere.xml";
    write_bytes(target, kOtherCamera);

    // The second target does not exist. Writing through that link would create it, which the check
    // after the loop would notice.
    for (const std::string& link_to : {target, missing_target}) {
        std::error_code ignored;
        // Removes the file left by the previous round, since a link cannot be created over an
        // existing name.
        fs::remove(file(), ignored);
        fs::create_symlink(link_to, file());

        ASSERT_EQ(record_in_setup_file(setup_camera(7)), 0) << link_to;

        // symlink_status looks at the name itself. A status that follows links would report a
        // regular file even if the link to the existing target were still there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file()))) << link_to;
        EXPECT_NE(file_bytes(file())->find(entry_of(setup_camera(7))), std::string::npos)
            << link_to;
    }
    EXPECT_EQ(file_bytes(target), kOtherCamera);
    EXPECT_FALSE(fs::exists(missing_target));
}

// Every serial of `serials` appears in the file in exactly one entry.
void expect_all_entries(const std::string& path, const std::vector<uint64_t>& serials) {
    const auto content = file_bytes(path);
    ASSERT_TRUE(content);
    for (const uint64_t serial : serials) {
        const std::string entry = entry_of(setup_camera(serial));
        const size_t at = content->find(entry);
        EXPECT_NE(at, std::string::npos) << serial;
        // Searching on from one character past the first match finds a second copy of the same
        // entry.
        if (at != std::string::npos) {
            EXPECT_EQ(content->find(entry, at + 1), std::string::npos) << serial;
        }
    }
    size_t entries = 0;
    // "<cameras>" is not counted, because its 's' stands where the '>' is expected. With each
    // serial found exactly once, an equal total means that no foreign or stale entry is in the
    // file.
    for (size_t at = content->find("<camera>"); at != std::string::npos;
         at = content->find("<camera>", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, serials.size());
}

// Must stay below the 1000 and 5000 steps between the serial ranges of the workers, or two workers
// would update the same camera and the expected entry count would be wrong.
constexpr int kUpdatesEach = 15;

TEST_F(SetupFile, ConcurrentThreadsLoseNoEntry) {
    constexpr int kThreads = 3;
    std::vector<uint64_t> serials;
    std::vector<std::thread> threads;
    // Sized before any thread starts and never resized, so each thread can count in its own
    // element without a lock.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kUpdatesEach; ++i) serials.push_back(uint64_t(1000 * (t + 1) + i));
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        // `serials` is left out of the capture, as this loop keeps appending to it.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kUpdatesEach; ++i) {
                if (record_in_setup_file(setup_camera(uint64_t(1000 * (t + 1) + i))) != 0) {
                    ++failures[size_t(t)];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    expect_all_entries(file(), serials);
}

TEST_F(SetupFile, ConcurrentProcessesLoseNoEntry) {
    constexpr int kProcesses = 3;
    std::vector<uint64_t> serials;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The parent lists the serials itself, since anything a child adds to its copy after the
        // fork is lost. The ranges are 5000 to 5014, 10000 to 10014 and 15000 to 15014, 45 entries
        // in all.
        for (int i = 0; i < kUpdatesEach; ++i) serials.push_back(uint64_t(5000 * (p + 1) + i));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child cannot report failures through its copy of the test framework, so it counts
            // them and passes the result in its exit status. Ending with _exit also skips the
            // fixture's destructors, which belong to the parent.
            int failures = 0;
            for (int i = 0; i < kUpdatesEach; ++i) {
                if (record_in_setup_file(setup_camera(uint64_t(5000 * (p + 1) + i))) != 0)
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // One deadline shared by all children, so the whole wait is limited to about 60 seconds and
    // not 60 for each child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const pid_t child : children) {
        // If waitpid fails, the loop ends with this -1 still in place, which does not count as a
        // normal exit, so the check below reports it.
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                // The child has been killed and reaped by now, so it can no longer write while the
                // file is checked. Its status shows a signal, so the exit check fails as well.
                ADD_FAILURE() << "child " << child << " did not finish in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    expect_all_entries(file(), serials);
}

}  // namespace
