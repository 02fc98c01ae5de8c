// Discovery: the dynamic neighbours on fast adapters that answer a connect and a version query.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "LunvexClient.h"
#include "exports/boundary.hpp"
#include "network/adapter_choice.hpp"
#include "platform/interface_list.hpp"
#include "platform/neighbour_table.hpp"
#include "protocol/properties_image.hpp"

namespace lunvex {
namespace {

void copy_address_text(char (&field)[16], uint32_t address) {
    std::memcpy(field, protocol::address_text(address).data(), sizeof field);
}

// The entry to probe for a neighbour row, or empty when the row is not probed. The adapter list
// is read afresh for every row: probing takes seconds, and adapters change meanwhile.
std::optional<lunvex_camera_address> candidate(const platform::NeighbourRow& row) {
    if (!platform::is_dynamic_neighbour(row.state)) return std::nullopt;
    try {
        std::vector<platform::Interface> interfaces;
        if (platform::read_interface_list(interfaces) != 0) return std::nullopt;
        const auto host = probe_host_address(interfaces, row.interface_index);
        if (!host) return std::nullopt;
        lunvex_camera_address entry{};
        copy_address_text(entry.camera_ip, row.address);
        copy_address_text(entry.host_ip, *host);
        return entry;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A complete connection on a handle of its own, so that the probe shares nothing with the
// application's handles.
bool answers(const lunvex_camera_address& entry) {
    lunvex_camera* probe = lunvex_camera_create();
    if (probe == nullptr) return false;
    lunvex_version_info versions;
    const bool answered = lunvex_camera_connect(probe, entry.camera_ip, entry.host_ip) == 0 &&
                          lunvex_camera_get_firmware_version(probe, &versions) == 0;
    // A connect that failed late stays connected; one that failed early holds nothing.
    lunvex_camera_disconnect(probe);
    lunvex_camera_destroy(probe);
    return answered;
}

}  // namespace
}  // namespace lunvex

extern "C" LUNVEX_API int32_t lunvex_get_cameras(lunvex_camera_address** cameras,
                                                 size_t* count) try {
    if (cameras == nullptr || count == nullptr) return LUNVEX_EINVAL;
    *count = 0;
    std::vector<lunvex::platform::NeighbourRow> rows;
    const int error = lunvex::platform::read_neighbour_table(rows);
    if (error == -ENOMEM) return LUNVEX_ENOMEM;
    if (error != 0 || rows.empty()) return LUNVEX_EIO;

    auto* found = static_cast<lunvex_camera_address*>(
        std::malloc(rows.size() * sizeof(lunvex_camera_address)));
    if (found == nullptr) return LUNVEX_ENOMEM;
    size_t appended = 0;
    for (const lunvex::platform::NeighbourRow& row : rows) {
        const auto entry = lunvex::candidate(row);
        if (entry && lunvex::answers(*entry)) found[appended++] = *entry;
    }
    if (appended == 0) {
        std::free(found);
        *cameras = nullptr;
        return 0;
    }
    // A failed shrink keeps the larger block, which is just as good to the caller.
    if (void* shrunk = std::realloc(found, appended * sizeof(lunvex_camera_address)))
        found = static_cast<lunvex_camera_address*>(shrunk);
    *cameras = found;
    *count = appended;
    return 0;
} catch (...) {
    return lunvex::boundary::status_of_exception(LUNVEX_EIO);
}
