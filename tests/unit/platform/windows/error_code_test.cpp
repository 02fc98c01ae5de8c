#include <gtest/gtest.h>
// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "windows_error.hpp"

namespace {

// Known answers: Linux's errno numbers written out, never mingw's <errno.h>.
TEST(WindowsErrorTable, CodesBecomeNegatedLinuxErrnoValues) {
    const std::pair<uint32_t, int> cases[] = {
        {NO_ERROR, 0},
        {WSAEADDRINUSE, -98},
        {WSAEADDRNOTAVAIL, -99},
        {WSAECONNRESET, -104},
        {WSAENOBUFS, -105},
        {WSAETIMEDOUT, -110},
        {WSAEWOULDBLOCK, -11},
        {WSAENOPROTOOPT, -92},  // a socket option the system lacks
        {WSAENETRESET, -102},
        {WSAESHUTDOWN, -108},
        {WSAEMFILE, -24},
        {ERROR_OPERATION_ABORTED, -125},
        {ERROR_NOT_ENOUGH_MEMORY, -12},
        {ERROR_COMMITMENT_LIMIT, -12},  // the paging file full: a large buffer's failure
        {ERROR_ACCESS_DENIED, -13},
        {ERROR_NOT_FOUND, -2},
        {ERROR_OBJECT_ALREADY_EXISTS, -17},
        {ERROR_INVALID_PARAMETER, -22},
        {ERROR_NOT_SUPPORTED, -95},
        // The file services' failures.
        {ERROR_FILE_NOT_FOUND, -2},
        {ERROR_PATH_NOT_FOUND, -2},
        {ERROR_FILE_EXISTS, -17},
        {ERROR_DIRECTORY, -20},
        {ERROR_HANDLE_DISK_FULL, -28},
        {ERROR_WRITE_PROTECT, -30},
        {ERROR_FILENAME_EXCED_RANGE, -36},
        {ERROR_NO_UNICODE_TRANSLATION, -84},
        {0xDEADu, -5},  // unknown: EIO
    };
    for (const auto& [code, error] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(lunvex::platform::error_from_windows(code), error);
    }
}

}  // namespace
