// The Windows data folder from a fake of the shell's known-folder call, the folder chain on
// real folders, the path roots the chain starts after, and the text conversions at the calls.
#include "platform/data_folder.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/known_folder.hpp"
#include "platform/windows/wide_text.hpp"
#include "scratch_folder.hpp"

namespace lunvex::platform {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// What the fake known-folder call answers, and what became of the memory it handed out.
struct FakeShell {
    // Independent of path, so a case can pair a failure with memory or a success with none.
    HRESULT result = S_OK;
    const wchar_t* path = nullptr;  // handed out even on failure, as the real call may
    GUID asked{};
    // Both lists keep only the pointer values, compared once the blocks are gone, so nothing may
    // read through them.
    std::vector<void*> handed_out;
    std::vector<void*> freed;
};
// The known-folder call has no context argument, so the fakes find the current case here. It must
// be set before either of them runs, since both dereference it unchecked.
FakeShell* g_shell = nullptr;

HRESULT WINAPI fake_known_folder_path(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
    g_shell->asked = id;
    *path = nullptr;
    if (g_shell->path != nullptr) {
        // The terminator is counted, so L"C:AppData" takes 10 units, and even L"" gets a block of
        // one unit that has to be freed.
        const size_t length = wcslen(g_shell->path) + 1;
        *path = static_cast<PWSTR>(::CoTaskMemAlloc(length * sizeof(wchar_t)));
        wmemcpy(*path, g_shell->path, length);
        g_shell->handed_out.push_back(*path);
    }
    return g_shell->result;
}

// Notes the pointer before releasing it, and notes a null as well. In the cases without memory, a
// free call on null would therefore leave one entry in freed against none in handed_out and fail
// the comparison.
void WINAPI fake_free(LPVOID memory) {
    g_shell->freed.push_back(memory);
    ::CoTaskMemFree(memory);
}

// Runs the lookup on one faked answer at a time. A folder comes back only when the call succeeds
// with an absolute path that converts to UTF-8; each other answer must give nullopt, even a
// failure that carries a perfectly good path.
TEST(WindowsDataFolder, LocalAppDataFromTheShellInUtf8) {
    struct Case {
        const char* name;
        HRESULT result;
        const wchar_t* path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", S_OK, L"C:\\Users\\ada\\AppData\\Local", "C:\\Users\\ada\\AppData\\Local"},
        {"outside ASCII", S_OK, L"C:\\Users\\Zo\u00eb\\AppData\\Local",
         "C:\\Users\\Zo\xc3\xab\\AppData\\Local"},
        {"network share", S_OK, L"\\\\server\\home\\ada\\Local", "\\\\server\\home\\ada\\Local"},
        {"failed with memory", E_FAIL, L"C:\\Users\\ada\\AppData\\Local", std::nullopt},
        {"failed without memory", E_INVALIDARG, nullptr, std::nullopt},
        {"succeeded without memory", S_OK, nullptr, std::nullopt},
        {"empty", S_OK, L"", std::nullopt},
        {"relative", S_OK, L"AppData\\Local", std::nullopt},
        {"drive relative", S_OK, L"C:AppData", std::nullopt},
        {"lone surrogate", S_OK, L"C:\\Users\\\xd800x", std::nullopt},
    };
    const KnownFolderCalls fake{fake_known_folder_path, fake_free};
    for (const Case& c : cases) {
        FakeShell shell;
        shell.result = c.result;
        shell.path = c.path;
        g_shell = &shell;
        EXPECT_EQ(local_app_data_folder(fake), c.expected) << c.name;
        EXPECT_TRUE(IsEqualGUID(shell.asked, FOLDERID_LocalAppData)) << c.name;
        // Whatever the answer, the memory handed out is freed, once.
        EXPECT_EQ(shell.freed, shell.handed_out) << c.name;
        g_shell = nullptr;
    }
}

TEST(WindowsDataFolder, ChildPathUsesTheSystemSeparator) {
    EXPECT_EQ(child_path("C:\\Users\\ada\\AppData\\Local", "Lunvex"),
              "C:\\Users\\ada\\AppData\\Local\\Lunvex");
}

TEST(WindowsPathRoot, CountsTheRootThatCannotBeCreated) {
    struct Case {
        const wchar_t* path;
        size_t root;
    };
    const Case cases[] = {
        {L"C:\\Users\\ada", 3},
        {L"C:/Users", 3},
        {L"C:", 2},
        {L"C:Users", 2},
        {L"\\Users", 1},
        {L"Users\\ada", 0},
        {L"", 0},
        {L"\\\\server\\share\\folder", 15},
        {L"\\\\server\\share", 14},
        {L"\\\\server", 8},
        {L"\\\\?\\C:\\Users", 7},
        {L"\\\\?\\UNC\\server\\share\\folder", 21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_root_length(c.path), c.root) << fs::path(c.path).string();
    }
}

TEST(WindowsFolderChain, CreatesEveryMissingFolderAndRefusesAFileInTheWay) {
    const ScratchFolder scratch;
    const std::string base = scratch.utf8();
    // The stream is a temporary, so the file is written and closed before the first case runs.
    std::ofstream(scratch.path() / "file") << "x";

    struct Case {
        std::string path;
        int error;
    };
    // The cases share one scratch folder and run in this order: the second repeats the first to
    // show that existing folders are no error.
    const Case cases[] = {
        {base + "\\a\\b\\c", 0},
        {base + "\\a\\b\\c", 0},  // all there already
        {base + "/mixed\\\\separators/", 0},
        {base + "\\caf\xc3\xa9\\d", 0},
        {base + "\\file", -ENOTDIR},
        {base + "\\file\\below", -ENOTDIR},
        {base + "\\bad\xff", -EINVAL},
        {"", -ENOENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(create_folder_chain(c.path, 0700), c.error) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(scratch.path() / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "mixed" / "separators"));
    // The u8 literal makes the path from UTF-8, so this looks for the real name and not for one
    // spelled from misread bytes.
    EXPECT_TRUE(fs::is_directory(scratch.path() / fs::path(u8"caf\u00e9") / "d"));
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "file"));
}

TEST(WindowsText, ConvertsValidTextAndRefusesTheRest) {
    // The last character lies beyond U+FFFF: four bytes in UTF-8, but a surrogate pair of two
    // units in Windows' 16-bit wchar_t.
    EXPECT_EQ(wide_text("C:\\Zo\xc3\xab\\\xf0\x9f\x93\xb7"),
              std::wstring(L"C:\\Zo\u00eb\\\U0001F4F7"));
    EXPECT_EQ(utf8_text(L"C:\\Zo\u00eb\\\U0001F4F7"), "C:\\Zo\xc3\xab\\\xf0\x9f\x93\xb7");
    EXPECT_EQ(wide_text(""), std::wstring());
    EXPECT_EQ(wide_text("\xc3"), std::nullopt);                       // cut short
    EXPECT_EQ(wide_text("\xed\xa0\x80"), std::nullopt);               // an encoded surrogate
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold just "a".
    EXPECT_EQ(wide_text(std::string("a\0b", 3)), std::nullopt);       // a NUL inside
    EXPECT_EQ(utf8_text(std::wstring(L"a\xdc00", 2)), std::nullopt);  // a lone surrogate
}

}  // namespace
}  // namespace lunvex::platform
