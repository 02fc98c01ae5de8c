// The IP Helper table of the test copy of LunvexClient.dll that the examples which discover
// their camera run with under Wine (tests/e2e/CMakeLists.txt). Wine answers GetIfEntry2 with
// link speeds of 0 for every adapter, veth links included, and discovery keeps only adapters of
// 10 Gbit/s or more: here an adapter whose driver reports no speed is reported as a 10 Gbit/s
// one. Every other call, and every speed that is reported, is the system's.
//
// This file takes the place of platform/windows/ip_helper.cpp in that DLL alone: it defines
// system_ip_helper() itself, so the linker never takes the platform archive's member holding the
// real one (a second definition would fail the link, not pass silently).
#include "platform/windows/ip_helper.hpp"

namespace lunvex::platform {
namespace {

constexpr ULONG64 kReportedSpeed = 10'000'000'000ull;

NETIO_STATUS NETIOAPI_API_ if_entry_with_a_speed(PMIB_IF_ROW2 row) {
    const NETIO_STATUS code = ::GetIfEntry2(row);
    if (code == NO_ERROR && link_speed_from_row(*row) == 0)
        row->ReceiveLinkSpeed = row->TransmitLinkSpeed = kReportedSpeed;
    return code;
}

}  // namespace

const IpHelper& system_ip_helper() {
    static const IpHelper helper = [] {
        IpHelper functions = system_functions();
        functions.get_if_entry2 = if_entry_with_a_speed;
        return functions;
    }();
    return helper;
}

}  // namespace lunvex::platform
