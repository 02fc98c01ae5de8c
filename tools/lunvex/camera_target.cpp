#include "camera_target.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "interrupts.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr uint16_t kCommandCameraPort = 2140;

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
    if (is_ipv4(text)) return CameraName{text, text, std::nullopt};
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    return CameraName{text, "", std::strtoull(text.c_str(), nullptr, 10)};
}

std::string check_camera(const std::string& text) {
    if (parse_camera_name(text)) return "";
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) host = text;
    }
    ::close(fd);
    return host;
}

std::string adapter_of(const std::string& host_ip) {
    in_addr wanted{};
    if (::inet_pton(AF_INET, host_ip.c_str(), &wanted) != 1) return "";
    const AddressList addresses;
    for (const ifaddrs* entry = addresses.list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (address->sin_addr.s_addr == wanted.s_addr) return entry->ifa_name;
    }
    return "";
}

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
            const ConnectWait waiting;
            camera.status = lunvex_camera_connect(handle.get(), camera.camera_ip.c_str(),
                                                  camera.host_ip.c_str());
        }
        lunvex_camera_properties properties{};
        if (camera.status == 0)
            camera.status = lunvex_camera_get_properties(handle.get(), &properties);
        if (camera.status == 0) {
            camera.serial = properties.serial_number;
            camera.status = lunvex_camera_get_firmware_version(handle.get(), &camera.versions);
        }
        found.push_back(camera);
    }
    return 0;
}

int resolve_serial(const CameraName& name, std::string& camera_ip, std::string& host_ip) {
    std::vector<Discovered> found;
    if (const int32_t status = discover(found); status != 0) {
        print_error(status_message("discovery failed", status));
        return kExitCamera;
    }
    for (const Discovered& camera : found) {
        if (camera.status == 0 && camera.serial == *name.serial) {
            camera_ip = camera.camera_ip;
            if (host_ip.empty()) host_ip = camera.host_ip;
            return kExitOk;
        }
    }
    print_error("no camera with serial number " + name.text + " found by discovery");
    return kExitCamera;
}

std::optional<Connected> connect_camera(const CameraName& name, const std::string& host_ip,
                                        int& exit_code) {
    Connected result;
    result.camera_ip = name.camera_ip;
    result.host_ip = host_ip;
    if (name.serial) {
        exit_code = resolve_serial(name, result.camera_ip, result.host_ip);
        if (exit_code != kExitOk) return std::nullopt;
    }
    if (result.host_ip.empty()) result.host_ip = host_address_towards(result.camera_ip);
    if (result.host_ip.empty()) {
        print_error("no adapter reaches " + result.camera_ip + "; name one with --host-ip");
        exit_code = kExitCamera;
        return std::nullopt;
    }
    result.handle.reset(lunvex_camera_create());
    if (!result.handle) {
        print_error("no memory for a camera handle");
        exit_code = kExitCamera;
        return std::nullopt;
    }
    int32_t status = 0;
    {
        const ConnectWait waiting;
        status = lunvex_camera_connect(result.handle.get(), result.camera_ip.c_str(),
                                       result.host_ip.c_str());
    }
    if (status != 0) {
        print_error(status_message(
            "connect to " + result.camera_ip + " from " + result.host_ip + " failed", status));
        exit_code = kExitCamera;
        return std::nullopt;
    }
    return result;
}

}  // namespace lunvex::tool
