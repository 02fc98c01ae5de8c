#include "link_speed.hpp"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cstring>
#include <optional>

namespace lunvex::platform {

namespace {

// ETHTOOL_GLINKSETTINGS takes its fixed part followed by three link-mode masks of at most 127
// words each, so the request is a byte buffer and the fixed part is copied in and out.
constexpr size_t kMaskWords = 127;
constexpr size_t kLinkSettingsBytes = sizeof(ethtool_link_settings) + 3 * kMaskWords * 4;

bool ask_driver(int socket_fd, const char* name, void* request) {
    ifreq interface {};
    std::strncpy(interface.ifr_name, name, IFNAMSIZ - 1);
    interface.ifr_data = static_cast<char*>(request);
    return ioctl(socket_fd, SIOCETHTOOL, &interface) == 0;
}

// Sends the fixed part with `mask_words` and leaves the driver's answer in `settings`.
bool link_settings(int socket_fd, const char* name, int8_t mask_words,
                   ethtool_link_settings& settings) {
    settings = ethtool_link_settings{};
    settings.cmd = ETHTOOL_GLINKSETTINGS;
    settings.link_mode_masks_nwords = mask_words;
    alignas(ethtool_link_settings) uint8_t request[kLinkSettingsBytes] = {};
    std::memcpy(request, &settings, sizeof settings);
    if (!ask_driver(socket_fd, name, request)) return false;
    std::memcpy(&settings, request, sizeof settings);
    return true;
}

// The first request answers only with the number of mask words the kernel wants (negated);
// a second one with that number gets the settings.
std::optional<uint32_t> link_settings_speed(int socket_fd, const char* name) {
    ethtool_link_settings settings{};
    if (!link_settings(socket_fd, name, 0, settings)) return std::nullopt;
    const int wanted = -settings.link_mode_masks_nwords;
    if (wanted <= 0 || wanted > static_cast<int>(kMaskWords)) return std::nullopt;
    if (!link_settings(socket_fd, name, static_cast<int8_t>(wanted), settings)) return std::nullopt;
    return settings.speed;
}

std::optional<uint32_t> legacy_speed(int socket_fd, const char* name) {
    ethtool_cmd request{};
    request.cmd = ETHTOOL_GSET;
    if (!ask_driver(socket_fd, name, &request)) return std::nullopt;
    return static_cast<uint32_t>(request.speed_hi) << 16 | request.speed;
}

}  // namespace

uint64_t link_speed_from_megabits(uint32_t megabits) {
    if (megabits == static_cast<uint32_t>(SPEED_UNKNOWN)) return 0;
    return static_cast<uint64_t>(megabits) * 1'000'000u;
}

uint64_t read_link_speed(int socket_fd, const char* name) {
    auto megabits = link_settings_speed(socket_fd, name);
    if (!megabits) megabits = legacy_speed(socket_fd, name);
    return megabits ? link_speed_from_megabits(*megabits) : 0;
}

}  // namespace lunvex::platform
