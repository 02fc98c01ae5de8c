// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "windows_error.hpp"

namespace lunvex::platform {

namespace {

// Linux's errno numbers, spelt out: mingw's <errno.h> numbers several of them differently
// (ENOBUFS is 119 there, 105 on Linux), and the layer speaks Linux's.
constexpr int kEPERM = 1;
constexpr int kENOENT = 2;
constexpr int kEINTR = 4;
constexpr int kEIO = 5;
constexpr int kEBADF = 9;
constexpr int kEAGAIN = 11;
constexpr int kENOMEM = 12;
constexpr int kEACCES = 13;
constexpr int kEFAULT = 14;
constexpr int kEBUSY = 16;
constexpr int kEEXIST = 17;
constexpr int kENODEV = 19;
constexpr int kENOTDIR = 20;
constexpr int kEINVAL = 22;
constexpr int kENOSPC = 28;
constexpr int kEROFS = 30;
constexpr int kENAMETOOLONG = 36;
constexpr int kENODATA = 61;
constexpr int kEILSEQ = 84;
constexpr int kENOTSOCK = 88;
constexpr int kEMSGSIZE = 90;
constexpr int kEOPNOTSUPP = 95;
constexpr int kEAFNOSUPPORT = 97;
constexpr int kEADDRINUSE = 98;
constexpr int kEADDRNOTAVAIL = 99;
constexpr int kENETDOWN = 100;
constexpr int kENETUNREACH = 101;
constexpr int kECONNABORTED = 103;
constexpr int kECONNRESET = 104;
constexpr int kENOBUFS = 105;
constexpr int kENOTCONN = 107;
constexpr int kETIMEDOUT = 110;
constexpr int kECONNREFUSED = 111;
constexpr int kEHOSTUNREACH = 113;
constexpr int kEALREADY = 114;
constexpr int kEINPROGRESS = 115;
constexpr int kECANCELED = 125;

struct Translation {
    uint32_t code;
    int error;
};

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

int error_from_windows(uint32_t code) {
    if (code == NO_ERROR) return 0;
    for (const Translation& translation : kTranslations)
        if (translation.code == code) return -translation.error;
    return -kEIO;
}

}  // namespace lunvex::platform
