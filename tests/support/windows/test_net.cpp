// The loopback "block" under Wine. Wine binds a UDP socket to any 127.x.y.z address as to
// 0.0.0.0 on the loopback device and sends from 127.0.0.1, whatever the socket was bound to:
// blocks of addresses would neither keep ports apart nor tell senders apart. So every role is
// 127.0.0.1, tests that bind the camera's and host's fixed ports run one at a time (ctest's
// resource lock loopback-camera-ports; this lock file too, for a test program started by
// hand), and the whole run sits in a network namespace of its own (scripts/windows_tests.sh),
// where those ports collide with nothing else on the machine.
#include "test_net.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace lunvex::test {
namespace {

constexpr auto kLongestWait = std::chrono::minutes(10);
constexpr auto kRetry = std::chrono::milliseconds(50);

std::string lock_path() {
    char temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathA(sizeof temp, temp);
    const std::string folder =
        length > 0 && length < sizeof temp ? std::string(temp, length) : ".\\";
    return folder + "lunvex-test-loopback.lock";
}

HANDLE try_lock(const std::string& path) {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        return file;
    }
    ::CloseHandle(file);
    return nullptr;
}

}  // namespace

NetBlock::NetBlock() {
    const std::string path = lock_path();
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const HANDLE file = try_lock(path)) {
            block_ = 0;
            lock_ = reinterpret_cast<intptr_t>(file);
            return;
        }
        std::this_thread::sleep_for(kRetry);
    }
    std::fprintf(stderr, "the loopback ports stayed taken by another test\n");
    std::abort();
}

NetBlock::~NetBlock() {
    if (block_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

std::string NetBlock::address(int) const {
    return "127.0.0.1";
}

}  // namespace lunvex::test

namespace lunvex::test {
namespace {

// Under Windows the library keeps its setup file in the local application-data folder, which
// no variable moves; the tests run one at a time in the build's own Wine prefix, so the folder
// is the prefix's, and the library's part of it starts and ends empty.
std::string local_app_data() {
    const char* folder = std::getenv("LOCALAPPDATA");
    return folder != nullptr ? folder : ".";
}

void remove_library_folder(const std::string& data) {
    std::error_code ignored;
    std::filesystem::remove_all(data + "/Lunvex", ignored);
}

}  // namespace

ScopedDataHome::ScopedDataHome() : path_(local_app_data()) {
    remove_library_folder(path_);
}

ScopedDataHome::~ScopedDataHome() {
    remove_library_folder(path_);
}

}  // namespace lunvex::test
