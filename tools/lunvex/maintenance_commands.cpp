#include "maintenance_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "LunvexClient.h"
#include "LunvexClientExtensions.h"
#include "camera_options.hpp"
#include "camera_target.hpp"
#include "confirm.hpp"
#include "firmware_progress.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

// The largest image the library takes: 65,535 chunks of 300 bytes.
constexpr off_t kLargestFirmware = 65535 * 300;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The stored properties a maintenance command can change, by name, as the user reads them.
Fields property_fields(const lunvex_camera_properties& p) {
    return {{"camera_ip", dotted_address(p.local_ip)},
            {"host_ip", dotted_address(p.host_ip)},
            {"serial", std::to_string(p.serial_number)},
            {"manufacturer", property_text(p.manufacturer)},
            {"family", property_text(p.camera_family)},
            {"name", property_text(p.name)},
            {"image_sensor", std::to_string(p.image_sensor)},
            {"main_board", std::to_string(p.main_board_version)},
            {"power_board", std::to_string(p.power_board_version)},
            {"carrier_board", std::to_string(p.carrier_board_version)},
            {"mechanics", std::to_string(p.mechanical_hw_version)},
            {"has_trigger", p.has_trigger != 0 ? "yes" : "no"},
            {"liquid_cooling", p.liquid_cooling != 0 ? "yes" : "no"},
            {"exposure_ms", std::to_string(p.exposure_ms)},
            {"black_level", std::to_string(p.black_level)}};
}

Fields version_fields(const lunvex_version_info& v) {
    return {{"fpga", fpga_text(v)}, {"firmware", firmware_text(v)}};
}

// What a command did: one line per field that differs, and the fields that did not change
// when they are what the command was about.
class ChangeReport {
public:
    ChangeReport(std::string command, std::string camera_ip, bool json)
        : command_(std::move(command)), camera_ip_(std::move(camera_ip)), json_(json) {}

    void compare(const Fields& before, const Fields& after) {
        for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (before[i].second != after[i].second) {
                changes_.push_back({before[i].first, before[i].second, after[i].second});
            }
        }
    }
    void note(std::string text) { notes_.push_back(std::move(text)); }

    void print() const {
        if (json_) {
            std::string list = "[";
            for (const Change& c : changes_) {
                if (list.size() > 1) list += ", ";
                list += JsonObject()
                            .add("field", c.field)
                            .add("before", c.before)
                            .add("after", c.after)
                            .str();
            }
            std::string notes = "[";
            for (const std::string& n : notes_) {
                if (notes.size() > 1) notes += ", ";
                notes += json_text(n);
            }
            std::printf("%s\n", JsonObject()
                                    .add("event", "done")
                                    .add("command", command_)
                                    .add("camera_ip", camera_ip_)
                                    .add_raw("changed", list + "]")
                                    .add_raw("notes", notes + "]")
                                    .str()
                                    .c_str());
            return;
        }
        std::printf("%s %s: done\n", command_.c_str(), camera_ip_.c_str());
        for (const Change& c : changes_) {
            std::printf("  %-14s %s -> %s\n", c.field.c_str(), c.before.c_str(), c.after.c_str());
        }
        if (changes_.empty()) std::printf("  no stored property changed\n");
        for (const std::string& n : notes_) std::printf("  %s\n", n.c_str());
    }

private:
    struct Change {
        std::string field, before, after;
    };
    std::string command_;
    std::string camera_ip_;
    bool json_;
    std::vector<Change> changes_;
    std::vector<std::string> notes_;
};

// A firmware image the library can send: a readable regular file of 1 to 65,535 chunks.
std::string check_firmware_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "firmware file " + path + " cannot be read: " + std::strerror(errno);
    struct stat info {};
    const bool measured = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!measured || !S_ISREG(info.st_mode)) return "firmware file " + path + " is no file";
    if (info.st_size == 0) return "firmware file " + path + " is empty";
    if (info.st_size > kLargestFirmware) {
        return "firmware file " + path + " holds " + std::to_string(info.st_size) +
               " bytes, more than the camera takes (" + std::to_string(kLargestFirmware) + ")";
    }
    return "";
}

std::string check_eeprom_file(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) {
        return "EEPROM file " + path + " cannot be read: " + std::strerror(errno);
    }
    lunvex_eeprom_record record{};
    const int32_t status =
        lunvex_camera_set_eeprom_data_file(path.c_str(), &record, LUNVEX_EEPROM_GUARD_KEY);
    if (status == 0) return "";
    // The library's codes speak of replies; here they are about a file.
    const std::string reason = status == LUNVEX_EBADMSG
                                   ? "its values end before liquid_cooling"
                                   : "it is no well-formed XML of at most 1 MiB";
    const char* name = lunvex_status_name(status);
    return "EEPROM file " + path + " cannot be used: " + reason + " (" +
           (name != nullptr ? name : "status") + ", " + std::to_string(status) + ")";
}

int32_t read_properties(lunvex_camera* camera, Fields& fields) {
    lunvex_camera_properties p{};
    const int32_t status = lunvex_camera_get_properties(camera, &p);
    if (status == 0) fields = property_fields(p);
    return status;
}

int32_t read_versions(lunvex_camera* camera, Fields& fields) {
    lunvex_version_info v{};
    const int32_t status = lunvex_camera_get_firmware_version(camera, &v);
    if (status == 0) fields = version_fields(v);
    return status;
}

struct Command {
    const char* name;
    const char* summary;
    const char* value_name;  // nullptr when the command takes no value
    const char* value_help;
    std::function<std::string(const std::string&)> check;
};

const Command kCommands[] = {
    {"set-ip", "Store a new camera address, used from the camera's next start (see reboot)",
     "ADDRESS", "The camera's new IPv4 address", check_ipv4},
    {"set-host-ip",
     "Store the host address the camera is to expect from its next start (see reboot)", "ADDRESS",
     "The host's IPv4 address", check_ipv4},
    {"reboot",
     "Restart the camera and connect again to the addresses it has stored (about 10 s); a "
     "changed host address is moved onto the adapter (needs CAP_NET_ADMIN)",
     nullptr, nullptr, nullptr},
    {"factory-reset",
     "Stop any exposure, store the factory addresses (camera 10.0.0.2, host 10.0.0.3) and "
     "reboot",
     nullptr, nullptr, nullptr},
    {"firmware", "Load a firmware image into the camera and reboot it (minutes)", "FILE",
     "The firmware image, at most 19,660,500 bytes", check_firmware_file},
    {"eeprom", "Write an EEPROM description (XML) into the camera's stored properties", "FILE",
     "The EEPROM description", check_eeprom_file},
};

std::string question(const std::string& command, const MaintenanceOptions& o) {
    if (command == "set-ip") return "Store camera address " + o.value + " in " + o.camera + "?";
    if (command == "set-host-ip") {
        return "Store expected host address " + o.value + " in " + o.camera + "?";
    }
    if (command == "reboot") return "Restart camera " + o.camera + "?";
    if (command == "factory-reset") {
        return "Reset camera " + o.camera + " to the factory addresses and restart it?";
    }
    if (command == "firmware") return "Load firmware " + o.value + " into " + o.camera + "?";
    return "Overwrite the stored properties of " + o.camera + " with " + o.value + "?";
}

// The step of each command between the readings before and after.
int32_t apply(const std::string& command, lunvex_camera* camera, const MaintenanceOptions& o) {
    if (command == "set-ip") return lunvex_camera_set_camera_ip(camera, o.value.c_str());
    if (command == "set-host-ip")
        return lunvex_camera_set_expected_host_ip(camera, o.value.c_str());
    if (command == "reboot") return lunvex_camera_reboot(camera);
    if (command == "factory-reset") return lunvex_camera_factory_reset(camera);
    if (command == "firmware") {
        UpgradeProgress progress(::isatty(STDOUT_FILENO) != 0, o.json);
        const int32_t status = lunvex_camera_upgrade_firmware(camera, o.value.c_str());
        progress.finish();
        return status;
    }
    lunvex_eeprom_record record{};
    const int32_t status =
        lunvex_camera_set_eeprom_data_file(o.value.c_str(), &record, LUNVEX_EEPROM_GUARD_KEY);
    if (status != 0) return status;
    return lunvex_camera_set_eeprom_data(camera, &record, LUNVEX_EEPROM_GUARD_KEY);
}

bool restarts(const std::string& command) {
    return command == "reboot" || command == "factory-reset" || command == "firmware";
}

}  // namespace

std::vector<CLI::App*> add_maintenance_commands(CLI::App& app, MaintenanceOptions& o,
                                                const std::string& footer) {
    std::vector<CLI::App*> added;
    for (const Command& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        add_camera_options(*sub, o.camera, o.host_ip);
        if (command.value_name != nullptr) {
            sub->add_option(command.value_name == std::string("FILE") ? "file" : "address", o.value,
                            command.value_help)
                ->required()
                ->check(CLI::Validator(command.check, command.value_name));
        }
        sub->add_flag("-y,--yes", o.yes, "Do it without asking (needed off a terminal)");
        sub->add_flag("--json", o.json, "JSON records instead of text");
        sub->footer(footer);
        added.push_back(sub);
    }
    return added;
}

int run_maintenance(const CLI::App& chosen, const MaintenanceOptions& o) {
    const std::string command = chosen.get_name();
    int exit_code = kExitOk;
    if (!confirmed(question(command, o), o.yes, exit_code)) return exit_code;
    auto camera = connect_camera(*parse_camera_name(o.camera), o.host_ip, exit_code);
    if (!camera) return exit_code;
    lunvex_camera* handle = camera->handle.get();
    ChangeReport report(command, camera->camera_ip, o.json);
    Fields properties_before, versions_before;
    int32_t status = read_properties(handle, properties_before);
    if (status == 0) status = read_versions(handle, versions_before);
    if (status != 0) {
        print_error(status_message(
            "reading " + camera->camera_ip + " before " + command + " failed", status));
        return kExitCamera;
    }
    const auto began = std::chrono::steady_clock::now();
    status = apply(command, handle, o);
    if (status != 0) {
        print_error(status_message(command + " of " + camera->camera_ip + " failed", status));
        return kExitCamera;
    }
    Fields properties_after, versions_after;
    status = read_properties(handle, properties_after);
    if (status == 0) status = read_versions(handle, versions_after);
    if (status != 0) {
        print_error(status_message(
            command + " of " + camera->camera_ip + " done, but reading it back failed", status));
        return kExitCamera;
    }
    report.compare(properties_before, properties_after);
    report.compare(versions_before, versions_after);
    if (command == "set-ip" || command == "set-host-ip") {
        report.note("takes effect at the camera's next start (lunvex reboot)");
    }
    if (restarts(command)) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char text[96];
        std::snprintf(text, sizeof text, "restarted and connected again in %.1f s", seconds);
        report.note(text);
    }
    report.print();
    return kExitOk;
}

}  // namespace lunvex::tool
