// The Windows file services on real files in a folder of the test's own: the folder owner,
// the lock between handles, whole and piecewise reads, and the replace that keeps the old file
// whenever the new one cannot be written whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/file_read.hpp"
#include "platform/file_replace.hpp"
#include "platform/folder.hpp"
#include "replace_faults.hpp"
#include "scratch_folder.hpp"

namespace lunvex::platform {
namespace {

namespace fs = std::filesystem;
namespace hooks = file_replace_hooks;
using test::always_taken;
using test::refuse_create;
using test::ScratchFolder;
using test::write_then_fail;

// Binary mode keeps line ends as given. A failed assertion here returns from this helper only; the
// calling test goes on, marked as failed.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Gives nullopt when the file cannot be opened, so a missing file and an empty one compare
// differently. For an empty file the insertion copies nothing and sets content's fail bit, yet
// str() still returns "".
std::optional<std::string> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(ScratchFolder::as_utf8(item.path().filename()));
    }
    // Directory iteration has no promised order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// The scratch folder, or a folder in it with a name outside ASCII, opened.
class WindowsFiles : public testing::Test {
protected:
    void open(const std::string& utf8_path) { ASSERT_EQ(open_folder(utf8_path, folder_), 0); }

    // Declared before folder_ and so destroyed after it: the opened folder goes first, then the
    // scratch folder it lies in.
    ScratchFolder scratch_;
    Folder folder_;
};

TEST_F(WindowsFiles, OpenFolderTakesOnlyAnExistingFolder) {
    write_bytes(scratch_.path() / "file", "x");
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {scratch_.utf8(), 0},
        {scratch_.utf8() + "\\file", -ENOTDIR},
        {scratch_.utf8() + "\\missing", -ENOENT},
        {scratch_.utf8() + "\\missing\\below", -ENOENT},
        {scratch_.utf8() + "\\\xff\xfe", -EINVAL},  // not UTF-8
        {"", -EINVAL},
    };
    for (const Case& c : cases) {
        // A new object for each case, so is_open() tells about this call and not about a folder
        // opened earlier.
        Folder folder;
        EXPECT_EQ(open_folder(c.path, folder), c.error) << c.path;
        EXPECT_EQ(folder.is_open(), c.error == 0) << c.path;
    }
}

// A handle of the test's own that asks for the lock without waiting.
bool other_handle_gets_lock(const fs::path& path) {
    // Sharing read, write and delete keeps this open from clashing with the access the lock's
    // holder already has, which leaves the lock itself to decide the answer. OPEN_EXISTING means
    // the lock file must already be there.
    const HANDLE other = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    // Zeroed, it starts the range at offset 0; with both length halves at MAXDWORD the range
    // covers the whole file. Windows allows a lock past the end, so an empty lock file works too.
    OVERLAPPED whole{};
    const bool locked = ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                     MAXDWORD, MAXDWORD, &whole) != 0;
    if (!locked) {
        // Checked before CloseHandle, which could change the last error. Any other code would mean
        // the request failed for a reason other than a held lock.
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    }
    ::CloseHandle(other);
    // Closing the handle has given up any lock it got, so a successful probe does not block a
    // later one.
    return locked;
}

TEST_F(WindowsFiles, LockIsRefusedToAnotherHandleUntilReleased) {
    open(scratch_.utf8());
    const fs::path lock_path = scratch_.path() / ".lock";
    {
        // The inner block ends this lock's life before the second probe, which must then succeed.
        FileLock held;
        ASSERT_EQ(lock_file(folder_, ".lock", held), 0);
        EXPECT_TRUE(held.is_held());
        EXPECT_FALSE(other_handle_gets_lock(lock_path));
    }
    EXPECT_TRUE(other_handle_gets_lock(lock_path));
}

TEST_F(WindowsFiles, SecondLockWaitsForTheFirstToBeReleased) {
    open(scratch_.utf8());
    // Held by pointer so that the lock can be released in the middle of the test with reset().
    auto first = std::make_unique<FileLock>();
    ASSERT_EQ(lock_file(folder_, ".lock", *first), 0);
    // launch::async forces a thread of its own; a deferred task would make wait_for report
    // deferred instead of timeout. The lambda's lock is released as it returns.
    auto second = std::async(std::launch::async, [this] {
        FileLock held;
        return lock_file(folder_, ".lock", held);
    });
    // Still waiting after 300 ms shows that the second call blocks instead of failing at once.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    first.reset();
    // The limit is generous for a slow machine, but bounded, so a lock that is never passed on is
    // reported here.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(second.get(), 0);
}

TEST_F(WindowsFiles, LockOnAFolderNameFails) {
    fs::create_directory(scratch_.path() / ".lock");
    open(scratch_.utf8());
    FileLock held;
    EXPECT_EQ(lock_file(folder_, ".lock", held), -EACCES);
    EXPECT_FALSE(held.is_held());
}

// Missing covers an absent file and an absent parent folder alike, while a name that exists but is
// a folder gives cannot_open. The five-byte content has a NUL and a CR LF, so a read that stops at
// the NUL or translates line ends fails.
TEST_F(WindowsFiles, ReadFileTellsMissingFromUnreadable) {
    write_bytes(scratch_.path() / "full", std::string("a\0b\r\n", 5));
    write_bytes(scratch_.path() / "empty", "");
    fs::create_directory(scratch_.path() / "folder");
    open(scratch_.utf8());
    struct Case {
        const char* name;
        FileRead result;
        std::string content;
    };
    const Case cases[] = {
        {"full", FileRead::done, std::string("a\0b\r\n", 5)},
        {"empty", FileRead::done, ""},
        {"missing", FileRead::missing, ""},
        {"missing\\below", FileRead::missing, ""},
        {"folder", FileRead::cannot_open, ""},
    };
    for (const Case& c : cases) {
        // Starts non-empty, so reading the empty file must clear it. After a result other than
        // done the content is not checked.
        std::string content = "old";
        EXPECT_EQ(read_file(folder_, c.name, content), c.result) << c.name;
        if (c.result == FileRead::done) {
            EXPECT_EQ(content, c.content) << c.name;
        }
    }
}

TEST_F(WindowsFiles, NamesOutsideAsciiReachTheSameFiles) {
    // "Données" and a Japanese name, in UTF-8 as the library holds them.
    const std::string folder_name =
        "Donn\xc3\xa9"
        "es-\xe6\x97\xa5\xe6\x9c\xac";
    // This literal needs no split: g is not a hex digit, whereas the e after \xa9 in the folder
    // name would be taken into the escape.
    const std::string file_name = "r\xc3\xa9glage.xml";
    const fs::path folder =
        scratch_.path() / fs::path(std::u8string(folder_name.begin(), folder_name.end()));
    fs::create_directory(folder);
    open(scratch_.utf8() + "\\" + folder_name);

    ASSERT_EQ(replace_file(folder_, file_name.c_str(), "content"), ReplaceResult::replaced);
    // Looks through std::filesystem first, so that replace_file and read_file cannot agree with
    // each other on a wrongly converted name.
    EXPECT_EQ(bytes_of(folder / fs::path(std::u8string(file_name.begin(), file_name.end()))),
              "content");
    std::string content;
    EXPECT_EQ(read_file(folder_, file_name.c_str(), content), FileRead::done);
    EXPECT_EQ(content, "content");
}

// The three writes create the file, grow it to 100000 bytes and shrink it to nothing. The last
// would show old bytes left behind, and the final listing would show a temporary file left by any
// of them.
TEST_F(WindowsFiles, ReplaceCreatesAndReplacesLeavingNoTemporaryFile) {
    open(scratch_.utf8());
    ASSERT_EQ(replace_file(folder_, "setup.xml", "first"), ReplaceResult::replaced);
    EXPECT_EQ(bytes_of(scratch_.path() / "setup.xml"), "first");
    ASSERT_EQ(replace_file(folder_, "setup.xml", std::string(100000, 'z')),
              ReplaceResult::replaced);
    EXPECT_EQ(bytes_of(scratch_.path() / "setup.xml"), std::string(100000, 'z'));
    ASSERT_EQ(replace_file(folder_, "setup.xml", ""), ReplaceResult::replaced);
    EXPECT_EQ(bytes_of(scratch_.path() / "setup.xml"), "");
    EXPECT_EQ(names_in(scratch_.path()), std::vector<std::string>{"setup.xml"});
}

// Makes either the creation or the write of the new file fail, with and without an old file in
// place. Afterwards the folder must look as it did before the call: the old content under its
// name, or nothing at all.
TEST_F(WindowsFiles, FailedReplaceKeepsTheOldFileOrNoneAndNoTemporaryFile) {
    struct Case {
        const char* name;
        bool file_exists;
        hooks::CreateFunction create_function;
        hooks::WriteFunction write_function;
        ReplaceResult result;
    };
    const Case cases[] = {
        {"create refused, no file", false, refuse_create, hooks::default_write,
         ReplaceResult::cannot_create},
        {"every name taken, old file", true, always_taken, hooks::default_write,
         ReplaceResult::cannot_create},
        {"write fails, no file", false, hooks::default_create, write_then_fail,
         ReplaceResult::write_failed},
        {"write fails, old file", true, hooks::default_create, write_then_fail,
         ReplaceResult::write_failed},
    };
    open(scratch_.utf8());
    const fs::path file = scratch_.path() / "setup.xml";
    for (const Case& c : cases) {
        std::error_code ignored;
        // Each case sets up its own starting state, whatever the one before it left.
        fs::remove(file, ignored);
        if (c.file_exists) write_bytes(file, "old content");
        {
            // The guard is destroyed at the end of this block, before the checks and before the
            // next case installs its own functions.
            const test::ScopedReplaceHooks failing(c.create_function, c.write_function);
            // The new content differs from "old content" in length and letters, so even a partly
            // written file in its place would be noticed.
            EXPECT_EQ(replace_file(folder_, "setup.xml", std::string(64, 'n')), c.result) << c.name;
        }
        EXPECT_EQ(bytes_of(file),
                  c.file_exists ? std::optional<std::string>("old content") : std::nullopt)
            << c.name;
        EXPECT_EQ(names_in(scratch_.path()), c.file_exists ? std::vector<std::string>{"setup.xml"}
                                                           : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(WindowsFiles, InputFileMeasuresAndReadsInPieces) {
    const std::string content = "0123456789abcdef";
    write_bytes(scratch_.path() / "image.bin", content);
    InputFile file;
    ASSERT_EQ(file.open((scratch_.utf8() + "\\image.bin").c_str()), 0);
    uint64_t size = 0;
    ASSERT_EQ(file.measure(size), 0);
    EXPECT_EQ(size, content.size());
    std::string read;
    // Smaller than the 16-byte file and no divisor of it: with full reads the pieces are 5, 5, 5
    // and 1 bytes, then 0 for the end.
    char piece[5];
    // The cap stops a read that never reports the end from hanging the test; full reads need five
    // rounds.
    for (int k = 0; k < 10; ++k) {
        const int64_t got = file.read(piece, sizeof piece);
        ASSERT_GE(got, 0);
        if (got == 0) break;
        read.append(piece, static_cast<size_t>(got));
    }
    EXPECT_EQ(read, content);
    // The end stays the end: another read gives 0 again, not an error.
    EXPECT_EQ(file.read(piece, sizeof piece), 0);

    InputFile missing;
    // One object serves all three failed opens, so a failure must not keep it from being used
    // again. An empty path is -ENOENT here, while open_folder answers it with -EINVAL.
    EXPECT_EQ(missing.open((scratch_.utf8() + "\\missing.bin").c_str()), -ENOENT);
    EXPECT_EQ(missing.open(scratch_.utf8().c_str()), -EACCES);  // a folder
    EXPECT_EQ(missing.open(""), -ENOENT);
}

}  // namespace
}  // namespace lunvex::platform
