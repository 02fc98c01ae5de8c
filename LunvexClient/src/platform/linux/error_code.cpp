// On Linux the layer's errors are <cerrno>'s own numbers, negated; the spelt-out numbers that
// the systems share (linux_errno.hpp) must be the same.
#include <cerrno>

#include "linux_errno.hpp"

namespace lunvex::platform::linux_errno {

static_assert(kEPERM == EPERM && kENOENT == ENOENT && kESRCH == ESRCH && kEINTR == EINTR &&
              kEIO == EIO && kEBADF == EBADF && kEAGAIN == EAGAIN && kENOMEM == ENOMEM &&
              kEACCES == EACCES && kEFAULT == EFAULT && kEBUSY == EBUSY && kEEXIST == EEXIST &&
              kENODEV == ENODEV && kENOTDIR == ENOTDIR && kEINVAL == EINVAL && kENOSPC == ENOSPC &&
              kEROFS == EROFS && kEPIPE == EPIPE && kERANGE == ERANGE &&
              kENAMETOOLONG == ENAMETOOLONG && kENODATA == ENODATA && kEBADMSG == EBADMSG &&
              kEOVERFLOW == EOVERFLOW && kEILSEQ == EILSEQ && kENOTSOCK == ENOTSOCK &&
              kEMSGSIZE == EMSGSIZE && kEOPNOTSUPP == EOPNOTSUPP && kEAFNOSUPPORT == EAFNOSUPPORT &&
              kEADDRINUSE == EADDRINUSE && kEADDRNOTAVAIL == EADDRNOTAVAIL &&
              kENETDOWN == ENETDOWN && kENETUNREACH == ENETUNREACH &&
              kECONNABORTED == ECONNABORTED && kECONNRESET == ECONNRESET && kENOBUFS == ENOBUFS &&
              kENOTCONN == ENOTCONN && kETIMEDOUT == ETIMEDOUT && kECONNREFUSED == ECONNREFUSED &&
              kEHOSTUNREACH == EHOSTUNREACH && kEALREADY == EALREADY &&
              kEINPROGRESS == EINPROGRESS && kECANCELED == ECANCELED);

}  // namespace lunvex::platform::linux_errno
