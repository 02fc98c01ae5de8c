#include "error_code.hpp"

#include <cerrno>

#include "LunvexClient.h"

namespace lunvex::platform {

namespace {

// Each fixed code with the errno value of the same meaning. The pairing is by meaning, not by
// number: on Linux most numbers agree, the network ones do not (ETIMEDOUT is 110 here, -138
// in the interface), and where they do not, the errno number is free to mean something else.
struct Namesake {
    int32_t code;
    int error;
};

constexpr Namesake kNamesakes[] = {
    {LUNVEX_EREFUSED, EPERM},      {LUNVEX_ENOENT, ENOENT},
    {LUNVEX_ESRCH, ESRCH},         {LUNVEX_EIO, EIO},
    {LUNVEX_ENOMEM, ENOMEM},       {LUNVEX_EACCES, EACCES},
    {LUNVEX_EINVAL, EINVAL},       {LUNVEX_ENOSPC, ENOSPC},
    {LUNVEX_ERANGE, ERANGE},       {LUNVEX_ENAMETOOLONG, ENAMETOOLONG},
    {LUNVEX_EALREADY, EALREADY},   {LUNVEX_EBADMSG, EBADMSG},
    {LUNVEX_ECANCELED, ECANCELED}, {LUNVEX_ENODATA, ENODATA},
    {LUNVEX_EOVERFLOW, EOVERFLOW}, {LUNVEX_ETIMEDOUT, ETIMEDOUT},
};

// The nearest fixed code for an error whose number the interface has given away.
int32_t replacement(int error) {
    return error == ENOBUFS || error == ENOMEM ? LUNVEX_ENOMEM : LUNVEX_EIO;
}

}  // namespace

int32_t interface_status(int error) {
    if (error > 0) return LUNVEX_EIO;
    for (const Namesake& namesake : kNamesakes) {
        if (error != namesake.code) continue;
        return -error == namesake.error ? error : replacement(-error);
    }
    return error;
}

}  // namespace lunvex::platform
