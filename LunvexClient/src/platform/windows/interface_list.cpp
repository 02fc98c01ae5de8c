#include <cerrno>
#include <limits>
#include <new>

#include "ip_helper.hpp"
#include "wide_text.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

namespace {

// What GetAdaptersAddresses is asked for first; a host with more adapters says how much it
// needs, and a few more tries cover adapters that appear in between.
constexpr ULONG kFirstBufferBytes = 15 * 1024;
constexpr int kTries = 4;
constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

std::optional<InterfaceAddress> ipv4_of(const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
    const SOCKET_ADDRESS& address = unicast.Address;
    if (address.lpSockaddr == nullptr || address.lpSockaddr->sa_family != AF_INET ||
        address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)) ||
        unicast.OnLinkPrefixLength > 32)
        return std::nullopt;
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address.lpSockaddr);
    return InterfaceAddress{ntohl(ipv4->sin_addr.s_addr), unicast.OnLinkPrefixLength};
}

uint64_t link_speed_of(const IP_ADAPTER_ADDRESSES& adapter, uint32_t index,
                       const IpHelper& helper) {
    MIB_IF_ROW2 row{};
    row.InterfaceLuid = adapter.Luid;
    row.InterfaceIndex = index;
    return helper.get_if_entry2(&row) == NO_ERROR ? link_speed_from_row(row) : 0;
}

}  // namespace

std::string utf8_from_wide(const wchar_t* text) {
    if (text == nullptr) return {};
    return utf8_text(text).value_or(std::string());
}

uint64_t link_speed_from_row(const MIB_IF_ROW2& row) {
    const ULONG64 speed = row.TransmitLinkSpeed;
    return speed == std::numeric_limits<ULONG64>::max() ? 0 : speed;
}

int interfaces_from_adapters(const IP_ADAPTER_ADDRESSES* first, const IpHelper& helper,
                             std::vector<Interface>& interfaces) {
    interfaces.clear();
    try {
        for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr;
             adapter = adapter->Next) {
            // IfIndex is 0 where IPv4 is off; the IPv6 index names the same interface, which
            // belongs in the list as every link does on Linux.
            const uint32_t index = adapter->IfIndex != 0 ? adapter->IfIndex : adapter->Ipv6IfIndex;
            if (index == 0) continue;
            // Not named "interface": the Windows headers define that as a macro.
            Interface listed{index,
                             utf8_from_wide(adapter->FriendlyName),
                             link_speed_of(*adapter, index, helper),
                             {}};
            for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
                 unicast != nullptr; unicast = unicast->Next)
                if (auto address = ipv4_of(*unicast)) listed.ipv4.push_back(*address);
            interfaces.push_back(std::move(listed));
        }
    } catch (const std::bad_alloc&) {
        interfaces.clear();
        return -ENOMEM;
    }
    return 0;
}

int read_interface_list(std::vector<Interface>& interfaces, const IpHelper& helper) {
    interfaces.clear();
    try {
        ULONG size = kFirstBufferBytes;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            // The records are read in place: a buffer of 8-byte words keeps them aligned.
            std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
            size = static_cast<ULONG>(buffer.size() * sizeof(uint64_t));
            auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
            const ULONG code =
                helper.get_adapters_addresses(AF_UNSPEC, kFlags, nullptr, first, &size);
            if (code == ERROR_NO_DATA) return 0;
            if (code == NO_ERROR) return interfaces_from_adapters(first, helper, interfaces);
            if (code != ERROR_BUFFER_OVERFLOW) return error_from_windows(code);
        }
        return error_from_windows(ERROR_BUFFER_OVERFLOW);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    }
}

int read_interface_list(std::vector<Interface>& interfaces) {
    return read_interface_list(interfaces, system_ip_helper());
}

}  // namespace lunvex::platform
