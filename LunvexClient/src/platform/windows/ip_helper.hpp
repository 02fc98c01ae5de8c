// The IP Helper calls the network services make, behind a table of function pointers: tests
// hand the services a fake table, since Wine lacks some of the calls (the address changes
// abort the process) and reports others coarsely (link speed 0, neighbour states).
#pragma once

// The IP Helper headers need the sockets ones first.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../address_change.hpp"
#include "../interface_list.hpp"
#include "../neighbour_table.hpp"

namespace lunvex::platform {

struct IpHelper {
    decltype(&::GetIpNetTable2) get_ip_net_table2;
    decltype(&::GetAdaptersAddresses) get_adapters_addresses;
    decltype(&::GetIfEntry2) get_if_entry2;
    decltype(&::GetUnicastIpAddressTable) get_unicast_ip_address_table;
    decltype(&::InitializeUnicastIpAddressEntry) initialize_unicast_ip_address_entry;
    decltype(&::CreateUnicastIpAddressEntry) create_unicast_ip_address_entry;
    decltype(&::DeleteUnicastIpAddressEntry) delete_unicast_ip_address_entry;
    decltype(&::FreeMibTable) free_mib_table;
};

// The system's own functions, as a table to copy (a test table replaces some of them).
inline IpHelper system_functions() {
    return IpHelper{
        ::GetIpNetTable2,
        ::GetAdaptersAddresses,
        ::GetIfEntry2,
        ::GetUnicastIpAddressTable,
        ::InitializeUnicastIpAddressEntry,
        ::CreateUnicastIpAddressEntry,
        ::DeleteUnicastIpAddressEntry,
        ::FreeMibTable,
    };
}

// The table the library uses: system_functions(), held once.
const IpHelper& system_ip_helper();

// The services of the shared headers, over `helper`; the shared ones pass system_ip_helper().
int read_neighbour_table(std::vector<NeighbourRow>& rows, const IpHelper& helper);
int read_interface_list(std::vector<Interface>& interfaces, const IpHelper& helper);
int replace_interface_address(uint32_t index, InterfaceAddress old, uint32_t replacement,
                              const IpHelper& helper);

// Conversions of IP Helper rows into the shared records; each is empty for a row of another
// family or one that names no interface.
std::optional<NeighbourRow> neighbour_from_row(const MIB_IPNET_ROW2& row);
std::optional<InterfaceAddress> address_from_row(const MIB_UNICASTIPADDRESS_ROW& row);

// The transmit speed of an interface row in bit/s, the speed the discovery rule names; 0 when
// the driver reports none or an unknown one (all ones).
uint64_t link_speed_from_row(const MIB_IF_ROW2& row);

// The adapters of a GetAdaptersAddresses chain, in its order, with their IPv4 unicast addresses
// and the link speed that helper.get_if_entry2 gives for each. Adapters without an index are
// left out. 0 or -ENOMEM.
int interfaces_from_adapters(const IP_ADAPTER_ADDRESSES* first, const IpHelper& helper,
                             std::vector<Interface>& interfaces);

// A friendly name in UTF-8; empty for a null name or one that does not convert.
std::string utf8_from_wide(const wchar_t* text);

}  // namespace lunvex::platform
