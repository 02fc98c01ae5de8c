// The kernel's IPv4 neighbour table: the platform's counterpart of the address resolution
// table that discovery starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct nlmsghdr;

namespace lunvex::platform {

struct NeighbourRow {
    uint32_t interface_index = 0;
    uint32_t address = 0;  // first octet in the most significant byte
    uint16_t state = 0;    // the kernel's NUD_* bits
};

// Reachable, stale, delay and probe entries were learnt from traffic and may age out; they are
// the dynamic ones. Permanent and no-ARP entries were configured, incomplete and failed ones
// never resolved.
bool is_dynamic_neighbour(uint16_t state);

// One row from a neighbour message; empty for any other message, another family or a row
// without a destination address.
std::optional<NeighbourRow> neighbour_from_message(const nlmsghdr& message);

// Replaces `rows` with the IPv4 table of the calling thread's network namespace, in the
// kernel's order. 0 or -errno (-ENOMEM when the rows cannot be stored).
int read_neighbour_table(std::vector<NeighbourRow>& rows);

}  // namespace lunvex::platform
