#include "ip_helper.hpp"

namespace lunvex::platform {

const IpHelper& system_ip_helper() {
    static const IpHelper helper{
        ::GetIpNetTable2,
        ::GetAdaptersAddresses,
        ::GetIfEntry2,
        ::GetUnicastIpAddressTable,
        ::InitializeUnicastIpAddressEntry,
        ::CreateUnicastIpAddressEntry,
        ::DeleteUnicastIpAddressEntry,
        ::FreeMibTable,
    };
    return helper;
}

}  // namespace lunvex::platform
