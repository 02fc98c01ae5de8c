#include <cerrno>
#include <memory>
#include <new>

#include "ip_helper.hpp"
#include "windows_error.hpp"

namespace lunvex::platform {

bool is_dynamic_neighbour(uint16_t state) {
    return state == NlnsReachable || state == NlnsStale || state == NlnsDelay || state == NlnsProbe;
}

std::optional<NeighbourRow> neighbour_from_row(const MIB_IPNET_ROW2& row) {
    if (row.Address.si_family != AF_INET || row.InterfaceIndex == 0) return std::nullopt;
    return NeighbourRow{row.InterfaceIndex, ntohl(row.Address.Ipv4.sin_addr.s_addr),
                        static_cast<uint16_t>(row.State)};
}

int read_neighbour_table(std::vector<NeighbourRow>& rows, const IpHelper& helper) {
    rows.clear();
    MIB_IPNET_TABLE2* table = nullptr;
    if (const DWORD code = helper.get_ip_net_table2(AF_INET, &table); code != NO_ERROR)
        return error_from_windows(code);
    const auto free_table = [&helper](MIB_IPNET_TABLE2* owned) { helper.free_mib_table(owned); };
    const std::unique_ptr<MIB_IPNET_TABLE2, decltype(free_table)> owner(table, free_table);
    try {
        for (ULONG i = 0; i < table->NumEntries; ++i)
            if (auto row = neighbour_from_row(table->Table[i])) rows.push_back(*row);
    } catch (const std::bad_alloc&) {
        rows.clear();
        return -ENOMEM;
    }
    return 0;
}

int read_neighbour_table(std::vector<NeighbourRow>& rows) {
    return read_neighbour_table(rows, system_ip_helper());
}

}  // namespace lunvex::platform
