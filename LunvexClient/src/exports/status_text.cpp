// The status texts of the extensions: one table of every number the library can return, the
// fixed codes and the socket and file errno values that pass through negated.
#include <cstddef>

#include "LunvexClientExtensions.h"
#include "exports/boundary.hpp"

namespace {

struct StatusText {
    int32_t status;
    const char* name;
    const char* text;
};

// Linux errno numbers are the interface's own (LunvexClient.h), so they are written out here
// rather than taken from <cerrno>, which on another system would give other numbers.
constexpr StatusText kTexts[] = {
    {LUNVEX_OK, "LUNVEX_OK", "success"},
    {LUNVEX_EREFUSED, "LUNVEX_EREFUSED", "request refused"},
    {LUNVEX_ENOENT, "LUNVEX_ENOENT", "not found"},
    {LUNVEX_ESRCH, "LUNVEX_ESRCH", "no adapter holds the address"},
    {LUNVEX_EIO, "LUNVEX_EIO", "input/output error"},
    {-9, "EBADF", "bad socket or file descriptor"},
    {-11, "EAGAIN", "resource temporarily unavailable"},
    {LUNVEX_ENOMEM, "LUNVEX_ENOMEM", "out of memory"},
    {LUNVEX_EACCES, "LUNVEX_EACCES", "permission denied"},
    {-17, "EEXIST", "file exists"},
    {-20, "ENOTDIR", "not a folder"},
    {-21, "EISDIR", "is a folder"},
    {LUNVEX_EINVAL, "LUNVEX_EINVAL", "invalid argument or handle not connected"},
    {-23, "ENFILE", "too many open files in the system"},
    {-24, "EMFILE", "too many open files"},
    {-27, "EFBIG", "file too large"},
    {LUNVEX_ENOSPC, "LUNVEX_ENOSPC", "no space left or buffer too small"},
    {-30, "EROFS", "read-only file system"},
    {LUNVEX_ERANGE, "LUNVEX_ERANGE", "value out of range"},
    {LUNVEX_ENAMETOOLONG, "LUNVEX_ENAMETOOLONG", "name too long"},
    {-36, "ENAMETOOLONG", "file name too long"},
    {-90, "EMSGSIZE", "message too long"},
    {-97, "EAFNOSUPPORT", "address family not supported"},
    {-98, "EADDRINUSE", "address already in use"},
    {-99, "EADDRNOTAVAIL", "no adapter holds the host address"},
    {-100, "ENETDOWN", "network is down"},
    {-101, "ENETUNREACH", "network is unreachable"},
    {LUNVEX_EALREADY, "LUNVEX_EALREADY", "already connected"},
    {LUNVEX_EBADMSG, "LUNVEX_EBADMSG", "malformed or short reply"},
    {LUNVEX_ECANCELED, "LUNVEX_ECANCELED", "frame arrived incomplete"},
    {-110, "ETIMEDOUT", "socket operation timed out"},
    {-111, "ECONNREFUSED", "connection refused"},
    {-113, "EHOSTUNREACH", "no route to host"},
    {LUNVEX_ENODATA, "LUNVEX_ENODATA", "no data"},
    {LUNVEX_EOVERFLOW, "LUNVEX_EOVERFLOW", "value too large"},
    {LUNVEX_ETIMEDOUT, "LUNVEX_ETIMEDOUT", "no answer in time"},
};

const StatusText* find(int32_t status) {
    for (const StatusText& entry : kTexts) {
        if (entry.status == status) return &entry;
    }
    return nullptr;
}

}  // namespace

extern "C" {

LUNVEX_API const char* lunvex_status_name(int32_t status) try {
    const StatusText* entry = find(status);
    return entry != nullptr ? entry->name : nullptr;
} catch (...) {
    return nullptr;
}

LUNVEX_API const char* lunvex_status_text(int32_t status) try {
    const StatusText* entry = find(status);
    return entry != nullptr ? entry->text : "unknown status";
} catch (...) {
    return "unknown status";
}

}  // extern "C"
