/*
 * Chooses among host adapters in a list the caller supplies, either by adapter index or by the
 * IPv4 address an adapter holds. Both searches return an empty optional when nothing fits.
 */
#include "network/adapter_choice.hpp"

#include <cstring>

#include "protocol/properties_image.hpp"

namespace lunvex {

std::optional<uint32_t> probe_host_address(const std::vector<platform::Interface>& interfaces,
                                           uint32_t index) {
    const platform::Interface* adapter = platform::find_interface(interfaces, index);
    // A link speed equal to the minimum passes. The test for an empty address list must stay ahead
    // of front(), which needs at least one element.
    if (adapter == nullptr || adapter->link_speed < kMinimumCameraLinkSpeed ||
        adapter->ipv4.empty())
        return std::nullopt;
    return adapter->ipv4.front().address;
}

std::optional<HeldAddress> find_adapter_holding(const std::vector<platform::Interface>& interfaces,
                                                const char* host_ip) {
    // Addresses are compared as text, so host_ip must be spelled just as address_text writes it;
    // the first match in list order wins.
    for (const platform::Interface& adapter : interfaces)
        for (const platform::InterfaceAddress& held : adapter.ipv4)
            if (std::strcmp(protocol::address_text(held.address).data(), host_ip) == 0)
                return HeldAddress{adapter.index, held};
    return std::nullopt;
}

}  // namespace lunvex
