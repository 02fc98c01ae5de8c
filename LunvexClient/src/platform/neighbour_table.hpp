// The host's IPv4 neighbour table: the address resolution table that discovery starts from.
#pragma once

#include <cstdint>
#include <vector>

namespace lunvex::platform {

struct NeighbourRow {
    uint32_t interface_index = 0;
    uint32_t address = 0;  // first octet in the most significant byte
    // The system's own state value: the kernel's NUD_* bits on Linux, an NL_NEIGHBOR_STATE on
    // Windows. Only is_dynamic_neighbour reads it.
    uint16_t state = 0;
};

// Reachable, stale, delay and probe entries were learnt from traffic and may age out; they are
// the dynamic ones. Permanent and no-ARP entries were configured, incomplete, failed and
// unreachable ones never resolved.
bool is_dynamic_neighbour(uint16_t state);

// Replaces `rows` with the IPv4 table (on Linux, of the calling thread's network namespace), in
// the system's order. 0 or -errno (-ENOMEM when the rows cannot be stored).
int read_neighbour_table(std::vector<NeighbourRow>& rows);

}  // namespace lunvex::platform
