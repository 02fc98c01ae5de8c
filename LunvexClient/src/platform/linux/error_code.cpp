// On Linux the layer's errors are <cerrno>'s own numbers, negated; the spelt-out numbers that
// the systems share (linux_errno.hpp) must be the same.
#include <cerrno>

#include "linux_errno.hpp"

namespace lunvex::platform::linux_errno {

static_assert(kEPERM == EPERM && kENOENT == ENOENT && kESRCH == ESRCH && kEINTR == EINTR &&
              kEIO == EIO && kEBADF == EBADF && kEAGAIN == EAGAIN && kENOMEM == ENOMEM &&
              kEACCES == EACCES && kEFAULT == EFAULT && kEBUSY == EBUSY && kEEXIST == EEXIST &&
              kENODEV == ENODEV && kENOTDIR == ENOTDIR && kEINVAL == EINVAL && kEMFILE == EMFILE &&
              kENOSPC == ENOSPC && kEROFS == EROFS && kEPIPE == EPIPE && kERANGE == ERANGE &&
              kENAMETOOLONG == ENAMETOOLONG && kELOOP == ELOOP && kENODATA == ENODATA &&
              kEBADMSG == EBADMSG && kEOVERFLOW == EOVERFLOW && kEILSEQ == EILSEQ &&
              kENOTSOCK == ENOTSOCK && kEDESTADDRREQ == EDESTADDRREQ && kEMSGSIZE == EMSGSIZE &&
              kEPROTOTYPE == EPROTOTYPE && kENOPROTOOPT == ENOPROTOOPT &&
              kEPROTONOSUPPORT == EPROTONOSUPPORT && kESOCKTNOSUPPORT == ESOCKTNOSUPPORT &&
              kEOPNOTSUPP == EOPNOTSUPP && kEPFNOSUPPORT == EPFNOSUPPORT &&
              kEAFNOSUPPORT == EAFNOSUPPORT && kEADDRINUSE == EADDRINUSE &&
              kEADDRNOTAVAIL == EADDRNOTAVAIL && kENETDOWN == ENETDOWN &&
              kENETUNREACH == ENETUNREACH && kENETRESET == ENETRESET &&
              kECONNABORTED == ECONNABORTED && kECONNRESET == ECONNRESET && kENOBUFS == ENOBUFS &&
              kEISCONN == EISCONN && kENOTCONN == ENOTCONN && kESHUTDOWN == ESHUTDOWN &&
              kETOOMANYREFS == ETOOMANYREFS && kETIMEDOUT == ETIMEDOUT &&
              kECONNREFUSED == ECONNREFUSED && kEHOSTDOWN == EHOSTDOWN &&
              kEHOSTUNREACH == EHOSTUNREACH && kEALREADY == EALREADY &&
              kEINPROGRESS == EINPROGRESS && kECANCELED == ECANCELED);

}  // namespace lunvex::platform::linux_errno
