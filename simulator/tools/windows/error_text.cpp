// The C library here numbers errno values apart from Linux and knows few of the socket ones:
// the errors a simulated camera's sockets and files can meet, in Linux's words.
#include "error_text.hpp"

#include <utility>

#include "platform/linux_errno.hpp"

namespace lunvex::camsim {
namespace {

namespace e = platform::linux_errno;

constexpr std::pair<int, const char*> kTexts[] = {
    {e::kEPERM, "Operation not permitted"},
    {e::kENOENT, "No such file or directory"},
    {e::kEIO, "Input/output error"},
    {e::kEAGAIN, "Resource temporarily unavailable"},
    {e::kENOMEM, "Cannot allocate memory"},
    {e::kEACCES, "Permission denied"},
    {e::kEINVAL, "Invalid argument"},
    {e::kEMFILE, "Too many open files"},
    {e::kEMSGSIZE, "Message too long"},
    {e::kEAFNOSUPPORT, "Address family not supported by protocol"},
    {e::kEADDRINUSE, "Address already in use"},
    {e::kEADDRNOTAVAIL, "Cannot assign requested address"},
    {e::kENETDOWN, "Network is down"},
    {e::kENETUNREACH, "Network is unreachable"},
    {e::kENOBUFS, "No buffer space available"},
    {e::kENOTCONN, "Transport endpoint is not connected"},
    {e::kETIMEDOUT, "Connection timed out"},
    {e::kECONNREFUSED, "Connection refused"},
    {e::kEHOSTUNREACH, "No route to host"},
};

}  // namespace

std::string error_text(int error) {
    for (const auto& [number, text] : kTexts) {
        if (number == error) return text;
    }
    return "error " + std::to_string(error) + " (Linux numbering)";
}

}  // namespace lunvex::camsim
