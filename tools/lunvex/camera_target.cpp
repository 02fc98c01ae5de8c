/*
 * Turns what a user typed for a camera into an open connection from a fitting host address. A name
 * is parsed into an address or a serial number; a serial number is looked up by connecting to what
 * discovery lists, and the outcome fills a Target. connect_target then connects from a first
 * choice of host address, asks the camera which one it stores, and connects again if that changes
 * the choice. Resolving and connecting report failure as an exit code, while discover returns the
 * library's status.
 */
#include "camera_target.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "interrupts.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr uint16_t kCommandCameraPort = 2140;

// Owns the list from getifaddrs. It is null after a failure, so a walk over it simply finds
// nothing; copying is deleted because two owners would free the same list.
struct AddressList {
    ifaddrs* list = nullptr;
    AddressList() {
        if (::getifaddrs(&list) != 0) list = nullptr;
    }
    ~AddressList() {
        if (list != nullptr) ::freeifaddrs(list);
    }
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
};

// Owns the array that lunvex_get_cameras fills and frees it on every way out of discover, the
// early returns included.
struct CameraAddresses {
    lunvex_camera_address* entries = nullptr;
    size_t count = 0;
    ~CameraAddresses() { std::free(entries); }
};

}  // namespace

bool is_ipv4(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::optional<CameraName> parse_camera_name(const std::string& text) {
    const size_t at = text.rfind('@');
    const std::string camera = text.substr(0, at);
    std::string host;
    if (at != std::string::npos) {
        host = text.substr(at + 1);
        if (!is_ipv4(host)) return std::nullopt;
    }
    if (is_ipv4(camera)) return CameraName{text, camera, std::nullopt, host};
    // Nineteen digits always fit in 64 bits (the largest, 9999999999999999999, is below
    // 18446744073709551615), so strtoull below cannot overflow. A number of twenty digits is
    // refused even where it would fit.
    if (camera.empty() || camera.size() > 19 ||
        camera.find_first_not_of("0123456789") != camera.npos) {
        return std::nullopt;
    }
    return CameraName{text, "", std::strtoull(camera.c_str(), nullptr, 10), host};
}

// An empty answer means accepted, as CLI11 expects of a validator; other text is the error shown
// to the user.
std::string check_camera(const std::string& text) {
    if (parse_camera_name(text)) return "";
    if (text.find('@') != std::string::npos) {
        return "\"" + text +
               "\" is not CAMERA@HOST (an IPv4 address or a serial number, @ an IPv4 address)";
    }
    return "\"" + text + "\" is neither an IPv4 address nor a serial number";
}

std::string check_ipv4(const std::string& text) {
    return is_ipv4(text) ? "" : "\"" + text + "\" is not an IPv4 address";
}

std::string host_address_towards(const std::string& camera_ip) {
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(kCommandCameraPort);
    if (::inet_pton(AF_INET, camera_ip.c_str(), &camera.sin_addr) != 1) return "";
    // A connected UDP socket sends nothing, but the kernel picks its source by the routes.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    std::string host;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The order matters: until the connect has picked a source, getsockname would give 0.0.0.0. If
    // either call fails, `host` stays empty, which callers read as no route.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) host = text;
    }
    ::close(fd);
    return host;
}

// An XDG_DATA_HOME that is set but empty counts as unset. With HOME=/home/u the fallback is
// /home/u/.local/share/Lunvex.
std::string setup_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0') return std::string(data) + "/Lunvex";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Lunvex";
}

namespace {

// The host address the setup file recorded for `camera_ip` at an earlier connect.
std::string recorded_host(const std::string& camera_ip) {
    std::ifstream in(setup_folder() + "/lunvex_camera_setup.xml", std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return host_in_setup(text.str(), camera_ip);
}

}  // namespace

std::vector<LocalAddress> local_addresses() {
    std::vector<LocalAddress> local;
    const AddressList addresses;
    for (const ifaddrs* entry = addresses.list; entry != nullptr; entry = entry->ifa_next) {
        // The list has one entry per address, not per adapter: entries may have no address or one
        // of another family, and an adapter with two IPv4 addresses appears twice.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        // Without a netmask the address counts as a network of its own.
        int prefix = 32;
        if (entry->ifa_netmask != nullptr) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            prefix = __builtin_popcount(mask->sin_addr.s_addr);
        }
        local.push_back({entry->ifa_name, text, prefix, (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    return local;
}

std::string adapter_of(const std::string& host_ip) {
    return adapter_receiving(host_ip, local_addresses());
}

// Naming the same host both ways is accepted. `problem` is written only on a conflict, so the
// caller must pass it in empty and test it, because an empty result also means that no host was
// given.
std::string given_host(const CameraName& name, const std::string& host_ip, std::string& problem) {
    if (!name.host_ip.empty() && !host_ip.empty() && name.host_ip != host_ip) {
        problem = "camera " + name.text + " names host " + name.host_ip + ", --host-ip " + host_ip +
                  "; give one of them";
        return "";
    }
    return name.host_ip.empty() ? host_ip : name.host_ip;
}

// Appends to `found` and does not clear it. A camera that fails to connect or to answer is still
// listed, with its own status; the return value covers the discovery itself and a failed handle
// creation, which ends the loop early.
int32_t discover(std::vector<Discovered>& found) {
    CameraAddresses addresses;
    const int32_t status = lunvex_get_cameras(&addresses.entries, &addresses.count);
    if (status != 0) return status;
    for (size_t i = 0; i < addresses.count; ++i) {
        Discovered camera;
        camera.camera_ip = addresses.entries[i].camera_ip;
        camera.host_ip = addresses.entries[i].host_ip;
        camera.adapter = adapter_of(camera.host_ip);
        Handle handle(lunvex_camera_create());
        if (!handle) return LUNVEX_ENOMEM;
        {
            // The braces end the ConnectWait as soon as the connect returns, so it does not span
            // the reads that follow.
            const ConnectWait waiting;
            camera.status = lunvex_camera_connect(handle.get(), camera.camera_ip.c_str(),
                                                  camera.host_ip.c_str());
        }
        lunvex_camera_properties properties{};
        if (camera.status == 0)
            camera.status = lunvex_camera_get_properties(handle.get(), &properties);
        if (camera.status == 0) {
            camera.serial = properties.serial_number;
            camera.stored_host_ip = dotted_address(properties.host_ip);
            // If this read fails, the serial number is already filled in but the status is not 0,
            // and resolve_serial passes over the camera.
            camera.status = lunvex_camera_get_firmware_version(handle.get(), &camera.versions);
        }
        found.push_back(camera);
    }
    return 0;
}

// `name.serial` must hold a value, as it is dereferenced unchecked; resolve_target makes sure of
// that. The first match wins, and `target` is written only then.
int resolve_serial(const CameraName& name, Target& target) {
    std::vector<Discovered> found;
    if (const int32_t status = discover(found); status != 0) {
        print_error(status_message("discovery failed", status));
        return kExitCamera;
    }
    for (const Discovered& camera : found) {
        if (camera.status == 0 && camera.serial == *name.serial) {
            target.camera_ip = camera.camera_ip;
            target.stored_host = camera.stored_host_ip;
            return kExitOk;
        }
    }
    print_error("no camera with serial number " + std::to_string(*name.serial) +
                " found by discovery");
    return kExitCamera;
}

// A conflict of host addresses is settled first, so a usage error does not cost a discovery. For a
// serial number `camera_ip` is still empty here, and resolve_serial fills it in.
int resolve_target(const CameraName& name, const std::string& host_ip, Target& target) {
    std::string problem;
    target.given_host = given_host(name, host_ip, problem);
    if (!problem.empty()) {
        print_error(problem);
        return kExitUsage;
    }
    target.camera_ip = name.camera_ip;
    return name.serial ? resolve_serial(name, target) : kExitOk;
}

namespace {

std::optional<Connected> open_connection(const std::string& camera_ip, const std::string& host_ip,
                                         int32_t& status) {
    Connected result;
    result.camera_ip = camera_ip;
    result.host_ip = host_ip;
    result.handle.reset(lunvex_camera_create());
    if (!result.handle) {
        status = LUNVEX_ENOMEM;
        return std::nullopt;
    }
    {
        const ConnectWait waiting;  // Ctrl-C during these 5 s is answered at once
        status = lunvex_camera_connect(result.handle.get(), camera_ip.c_str(), host_ip.c_str());
    }
    // Returning nothing also destroys `result` with its handle, so a failed attempt leaves no
    // handle behind; `status` carries the reason.
    if (status != 0) return std::nullopt;
    return result;
}

// Connects from `from`; on failure the reason is printed when `speak`.
bool connect_from(const Target& target, const std::string& from, bool guessed, bool speak,
                  Connection& result) {
    // Set before the attempt, so `from` names the last address tried even when that connect fails.
    result.from = from;
    result.camera = open_connection(target.camera_ip, from, result.status);
    if (result.camera) return true;
    result.exit_code = kExitCamera;
    if (speak) {
        // A camera may answer only the host address it expects: the routes' guess is then
        // the wrong one, and only the user can name the right one.
        print_error(status_message("connect to " + target.camera_ip + " from " + from + " failed",
                                   result.status) +
                    (guessed ? "; if the camera expects another host address, name it as " +
                                   target.camera_ip + "@HOST"
                             : ""));
    }
    return false;
}

}  // namespace

// The choice made before the camera can be asked. A host given by the user, or one stored in the
// camera and learned by discovery, leaves the setup file unread. The result is empty when neither
// choose_host nor the routes offer an address.
std::string first_host(const Target& target) {
    const std::string route = host_address_towards(target.camera_ip);
    // What an earlier connect recorded saves a second connect when the routes pick another
    // address; a stale record costs only that second connect.
    const std::string known = target.given_host.empty() && target.stored_host.empty()
                                  ? recorded_host(target.camera_ip)
                                  : target.stored_host;
    const HostChoice before =
        choose_host(target.camera_ip, target.given_host, known, route, local_addresses());
    return before.host_ip.empty() ? route : before.host_ip;
}

Connection connect_target(const Target& target, Purpose purpose, bool speak) {
    Connection result;
    const std::vector<LocalAddress> local = local_addresses();
    const std::string route = host_address_towards(target.camera_ip);
    const std::string from = first_host(target);
    if (from.empty()) {
        if (speak) {
            print_error("no adapter reaches " + target.camera_ip + "; name the host address as " +
                        target.camera_ip + "@HOST or with --host-ip");
        }
        result.exit_code = kExitCamera;
        return result;
    }
    // Steers the hint in the error message: with no given or stored address, `from` may be no more
    // than the routes' pick.
    const bool guessed = target.given_host.empty() && target.stored_host.empty();
    if (!connect_from(target, from, guessed, speak, result)) return result;
    lunvex_camera_properties properties{};
    const bool read = lunvex_camera_get_properties(result.camera->handle.get(), &properties) == 0;
    // The camera's own answer replaces what was known before; if the read fails, the address from
    // discovery stands in, and that may be empty.
    const std::string stored = read ? dotted_address(properties.host_ip) : target.stored_host;
    result.choice = choose_host(target.camera_ip, target.given_host, stored, route, local);
    if (!result.choice.host_ip.empty() && result.choice.host_ip != from) {
        result.camera.reset();  // disconnected first: the camera takes one connection
        if (!connect_from(target, result.choice.host_ip, false, speak, result)) return result;
    }
    result.camera->stored_host_ip = stored;
    if (result.choice.problem.empty()) return result;
    // A problem ends the connection only when no host address could be chosen and the caller wants
    // frames. In other cases it is printed as a note and the connection stays open.
    const bool blocks = result.choice.host_ip.empty() && purpose == Purpose::Frames;
    if (speak) print_error((blocks ? "" : "note: ") + result.choice.problem);
    if (blocks) {
        result.camera.reset();
        result.exit_code = kExitCamera;
    }
    return result;
}

// A name with an address goes straight to the connect, one with a serial number through discovery
// first. The handle is moved out to the caller, and the rest of the Connection, such as `from` and
// `choice`, is dropped.
std::optional<Connected> connect_camera(const CameraName& name, const std::string& host_ip,
                                        int& exit_code, Purpose purpose) {
    Target target;
    exit_code = resolve_target(name, host_ip, target);
    if (exit_code != kExitOk) return std::nullopt;
    Connection connection = connect_target(target, purpose);
    exit_code = connection.exit_code;
    return std::move(connection.camera);
}

}  // namespace lunvex::tool
