#include "LunvexClient.h"
#include "error_code.hpp"
#include "linux_errno.hpp"

namespace lunvex::platform {

namespace {

using namespace linux_errno;

// Each fixed code with the errno value of the same meaning. The pairing is by meaning, not by
// number: most numbers agree, the network ones do not (ETIMEDOUT is 110 here, -138
// in the interface), and where they do not, the errno number is free to mean something else.
struct Namesake {
    int32_t code;
    int error;
};

constexpr Namesake kNamesakes[] = {
    {LUNVEX_EREFUSED, kEPERM},      {LUNVEX_ENOENT, kENOENT},
    {LUNVEX_ESRCH, kESRCH},         {LUNVEX_EIO, kEIO},
    {LUNVEX_ENOMEM, kENOMEM},       {LUNVEX_EACCES, kEACCES},
    {LUNVEX_EINVAL, kEINVAL},       {LUNVEX_ENOSPC, kENOSPC},
    {LUNVEX_ERANGE, kERANGE},       {LUNVEX_ENAMETOOLONG, kENAMETOOLONG},
    {LUNVEX_EALREADY, kEALREADY},   {LUNVEX_EBADMSG, kEBADMSG},
    {LUNVEX_ECANCELED, kECANCELED}, {LUNVEX_ENODATA, kENODATA},
    {LUNVEX_EOVERFLOW, kEOVERFLOW}, {LUNVEX_ETIMEDOUT, kETIMEDOUT},
};

// The nearest fixed code for an error whose number the interface has given away.
int32_t replacement(int error) {
    return error == kENOBUFS || error == kENOMEM ? LUNVEX_ENOMEM : LUNVEX_EIO;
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
