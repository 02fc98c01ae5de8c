// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "linux_errno.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

namespace {

using namespace linux_errno;

// One pair of the table: a Windows code and the positive errno it becomes. The sign is changed
// only on return.
struct Translation {
    uint32_t code;
    int error;
};

// Both families share one table because their numbers do not overlap: the WSA codes start above
// 10000, the system codes listed here lie below. Several codes may share an errno, so the original
// code cannot be recovered from the result. The values are Linux's, which differ from the Windows
// C runtime's for many socket errors.
constexpr Translation kTranslations[] = {
    // System error codes (ERROR_*), as the IP Helper and file functions return them.
    {ERROR_FILE_NOT_FOUND, kENOENT},
    {ERROR_PATH_NOT_FOUND, kENOENT},
    {ERROR_ACCESS_DENIED, kEACCES},
    {ERROR_INVALID_HANDLE, kEBADF},
    {ERROR_NOT_ENOUGH_MEMORY, kENOMEM},
    {ERROR_OUTOFMEMORY, kENOMEM},
    {ERROR_COMMITMENT_LIMIT, kENOMEM},
    {ERROR_SHARING_VIOLATION, kEBUSY},
    {ERROR_LOCK_VIOLATION, kEAGAIN},
    {ERROR_NOT_SUPPORTED, kEOPNOTSUPP},
    {ERROR_DEV_NOT_EXIST, kENODEV},
    {ERROR_FILE_EXISTS, kEEXIST},
    {ERROR_INVALID_PARAMETER, kEINVAL},
    {ERROR_BUFFER_OVERFLOW, kENOBUFS},
    {ERROR_DISK_FULL, kENOSPC},
    {ERROR_INSUFFICIENT_BUFFER, kENOBUFS},
    {ERROR_ALREADY_EXISTS, kEEXIST},
    {ERROR_FILENAME_EXCED_RANGE, kENAMETOOLONG},
    {ERROR_NO_DATA, kENODATA},
    {ERROR_OPERATION_ABORTED, kECANCELED},
    {ERROR_IO_PENDING, kEINPROGRESS},
    {ERROR_NOT_FOUND, kENOENT},
    {ERROR_PRIVILEGE_NOT_HELD, kEPERM},
    {ERROR_OBJECT_ALREADY_EXISTS, kEEXIST},
    {ERROR_WRITE_PROTECT, kEROFS},
    {ERROR_HANDLE_DISK_FULL, kENOSPC},
    {ERROR_INVALID_NAME, kENOENT},
    {ERROR_DIRECTORY, kENOTDIR},
    {ERROR_NO_UNICODE_TRANSLATION, kEILSEQ},
    // Windows Sockets (WSA*).
    {WSAEINTR, kEINTR},
    {WSAEBADF, kEBADF},
    {WSAEACCES, kEACCES},
    {WSAEFAULT, kEFAULT},
    {WSAEINVAL, kEINVAL},
    {WSAEWOULDBLOCK, kEAGAIN},
    {WSAEINPROGRESS, kEINPROGRESS},
    {WSAEALREADY, kEALREADY},
    {WSAENOTSOCK, kENOTSOCK},
    {WSAEMSGSIZE, kEMSGSIZE},
    {WSAEOPNOTSUPP, kEOPNOTSUPP},
    {WSAEAFNOSUPPORT, kEAFNOSUPPORT},
    {WSAEADDRINUSE, kEADDRINUSE},
    {WSAEADDRNOTAVAIL, kEADDRNOTAVAIL},
    {WSAENETDOWN, kENETDOWN},
    {WSAENETUNREACH, kENETUNREACH},
    {WSAECONNABORTED, kECONNABORTED},
    {WSAECONNRESET, kECONNRESET},
    {WSAENOBUFS, kENOBUFS},
    {WSAENOTCONN, kENOTCONN},
    {WSAETIMEDOUT, kETIMEDOUT},
    {WSAECONNREFUSED, kECONNREFUSED},
    {WSAEHOSTUNREACH, kEHOSTUNREACH},
};

}  // namespace

// Gives 0 for NO_ERROR and a negative value for every other code. WSAECONNRESET, 10054, becomes
// -104, for example.
int error_from_windows(uint32_t code) {
    if (code == NO_ERROR) return 0;
    // A linear search in which the first match wins, so a second entry for the same code would
    // have no effect.
    for (const Translation& translation : kTranslations)
        if (translation.code == code) return -translation.error;
    // A code without an entry still has to come out as a failure, so it becomes a general I/O
    // error.
    return -kEIO;
}

}  // namespace lunvex::platform
