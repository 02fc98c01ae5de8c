// Which host adapter serves a camera: the one discovery probes from, and the one whose address
// a reboot moves to the camera's new expected host address.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/interface_list.hpp"

namespace lunvex {

// Slower adapters cannot carry the pixel stream; a speed the driver does not report counts as
// slower.
constexpr uint64_t kMinimumCameraLinkSpeed = 10'000'000'000ull;

// The address a neighbour on interface `index` is probed from: the first IPv4 address of that
// adapter, provided it runs at kMinimumCameraLinkSpeed or faster.
std::optional<uint32_t> probe_host_address(const std::vector<platform::Interface>& interfaces,
                                           uint32_t index);

struct HeldAddress {
    uint32_t index = 0;
    platform::InterfaceAddress address;
};

// The first adapter, in list order, one of whose IPv4 addresses reads as `host_ip` (compared
// as dotted texts); empty when none does, as for an address local only through a route.
std::optional<HeldAddress> find_adapter_holding(const std::vector<platform::Interface>& interfaces,
                                                const char* host_ip);

}  // namespace lunvex
