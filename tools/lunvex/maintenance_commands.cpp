/*
 * Runs the commands that change what a camera stores or make it restart. A table describes them
 * and registers them with the parser; running one asks for confirmation, connects, reads
 * properties and versions, applies the step, reads both again and reports the differences.
 * Commands that restart the camera also work out beforehand which addresses it will come back
 * with, so that a failure can still tell the user where to look. The command's name links the
 * table, the question, the step and the restart handling, so it has to be the same string in all
 * of them.
 */
#include "maintenance_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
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
    // The order and number of entries must be the same on every call, as ChangeReport::compare
    // pairs two such lists by position. The names "camera_ip" and "host_ip" are also looked up
    // through field, and all names become keys of the "stored" object in the JSON output.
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
            {"black_level", std::to_string(p.black_level)},
            {"mac", mac_address_text(p.local_mac_high, p.local_mac_low)},
            {"pixel_data_cam_port", std::to_string(p.pixel_data_cam_port)},
            {"pixel_data_host_port", std::to_string(p.pixel_data_host_port)},
            {"commands_cam_port", std::to_string(p.commands_cam_port)},
            {"commands_host_port", std::to_string(p.commands_host_port)},
            {"factory_offset_correction", std::to_string(p.factory_offset_correction)},
            {"exposure_delay_ms", std::to_string(p.exposure_delay_ms)},
            {"gain", std::to_string(p.gain)},
            {"gain_flag", std::to_string(p.gain_flag)},
            {"exposure_speed", std::to_string(p.exposure_speed)}};
}

// An absent name gives an empty string, the same as a property that is empty, so callers have to
// use names that property_fields really produces.
std::string field(const Fields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return "";
}

// "(LUNVEX_EIO, -5)": the status behind a message that says the cause in words.
std::string status_tag(int32_t status) {
    // A status the library has no name for still shows its number, for example "(status, -99)".
    const char* name = lunvex_status_name(status);
    return std::string("(") + (name != nullptr ? name : "status") + ", " + std::to_string(status) +
           ")";
}

// Where a restart leaves the camera and this host: the addresses before it, those the
// camera comes back with, and the adapters that hold them as seen before and after.
struct Addressing {
    // The "before" values are taken while the first connection stands. The "after" values start as
    // a prediction by addressing_before and are replaced by observe. An empty adapter name means
    // that no adapter here holds the address.
    std::string camera_before, host_before, adapter_before;
    std::string camera_after, host_after, adapter_after;
    bool old_host_kept = false;  // the old host address is still on an adapter afterwards

    bool host_moved() const { return host_after != host_before; }

    // Looked at once the restart is over, whatever its outcome.
    void observe(std::string camera, std::string host) {
        // The arguments are taken by value because explain_lost_camera passes this object's own
        // camera_after and host_after; with references, the moves would work on the very strings
        // they assign to.
        camera_after = std::move(camera);
        host_after = std::move(host);
        adapter_after = adapter_of(host_after);
        // Stays false when the host address did not change, although that address may well be on
        // an adapter. The flag therefore means something only together with host_moved.
        old_host_kept = host_moved() && !adapter_of(host_before).empty();
    }

    std::string camera_line() const {
        return camera_after == camera_before ? camera_before + " (unchanged)"
                                             : camera_before + " -> " + camera_after;
    }
    std::string host_line() const {
        if (!host_moved()) {
            return host_before + " " +
                   (adapter_after.empty() ? "on no adapter" : "on " + adapter_after) +
                   " (unchanged)";
        }
        std::string text = host_before + " -> " + host_after;
        if (adapter_after.empty()) return text + ", on no adapter";
        return text + ", moved onto " + adapter_after + " by the restart (" + host_before +
               (old_host_kept ? " is still held here)" : " is gone)");
    }
    // "host_moved" is always present: null when the host address stayed the same, otherwise an
    // object with the adapter and both addresses. A reader of the JSON can test that one key
    // instead of comparing addresses.
    JsonObject json() const {
        JsonObject json;
        json.add("camera_ip", camera_after)
            .add("host_ip", host_after)
            .add("adapter", adapter_after)
            .add("camera_ip_before", camera_before)
            .add("host_ip_before", host_before);
        if (!host_moved()) return json.add("host_moved", nullptr);
        return json.add("host_moved", JsonObject()
                                          .add("adapter", adapter_after)
                                          .add("from", host_before)
                                          .add("to", host_after)
                                          .add("old_address_kept", old_host_kept));
    }
};

// Kept apart from the properties because the versions come from a separate library call; both
// lists end up in the same set of changes.
Fields version_fields(const lunvex_version_info& v) {
    return {{"fpga", fpga_text(v)}, {"firmware", firmware_text(v)}};
}

// What a command did: one line per field that differs, and the fields that did not change
// when they are what the command was about.
class ChangeReport {
public:
    ChangeReport(std::string command, std::string camera_ip, bool json)
        : command_(std::move(command)), camera_ip_(std::move(camera_ip)), json_(json) {}

    // Compares by position and ignores the names, so both lists must come from the same function,
    // and entries beyond the shorter list are skipped. Further calls add to the changes found so
    // far, which lets properties and versions be compared one after the other.
    void compare(const Fields& before, const Fields& after) {
        for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (before[i].second != after[i].second) {
                changes_.push_back({before[i].first, before[i].second, after[i].second});
            }
        }
    }
    void note(std::string text) { notes_.push_back(std::move(text)); }
    // Calling this is what makes print show the address lines or the "connected" object; commands
    // without a restart leave it out.
    void restarted(const Addressing& addressing) { addressing_ = addressing; }
    // These fields appear in the JSON output only; the text output is limited to what changed.
    void stored(const Fields& fields) { stored_ = fields; }

    // The JSON form is a single line with the event "done", and its lists are present even when
    // nothing changed. It is printed only on success, since run_maintenance returns early on every
    // failure.
    void print() const {
        if (json_) {
            JsonList changed;
            for (const Change& c : changes_) {
                changed.add(JsonObject()
                                .add("field", c.field)
                                .add("before", c.before)
                                .add("after", c.after));
            }
            JsonList notes;
            for (const std::string& n : notes_) notes.add(n);
            JsonObject stored;
            for (const auto& [key, value] : stored_) stored.add(key, value);
            JsonObject done;
            done.add("event", "done")
                .add("command", command_)
                .add("camera_ip", camera_ip_)
                .add("changed", changed)
                .add("notes", notes)
                .add("stored", stored);
            if (addressing_) done.add("connected", addressing_->json());
            std::printf("%s\n", done.str().c_str());
            return;
        }
        std::printf("%s %s: done\n", command_.c_str(), camera_ip_.c_str());
        if (addressing_) {
            std::printf("  %-14s %s\n", "camera address", addressing_->camera_line().c_str());
            std::printf("  %-14s %s\n", "host address", addressing_->host_line().c_str());
        }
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
    std::optional<Addressing> addressing_;
    Fields stored_;
};

// A firmware image the library can send: a readable regular file of 1 to 65,535 chunks.
std::string check_firmware_file(const std::string& path) {
    // Runs as the parser's check, and again from upgrade after a failed upload. An empty result
    // means the file passed. Opening it tests that it can really be read, and gives errno a cause
    // to report.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "firmware file " + path + " cannot be read: " + std::strerror(errno);
    struct stat info {};
    // Measures the file that was opened, not whatever the path names by now. The result is kept so
    // that the descriptor is closed before any of the returns below.
    const bool measured = ::fstat(fd, &info) == 0;
    ::close(fd);
    // A directory can be opened for reading too, so the type has to be tested separately.
    if (!measured || !S_ISREG(info.st_mode)) return "firmware file " + path + " is no file";
    if (info.st_size == 0) return "firmware file " + path + " is empty";
    // 65,535 chunks of 300 bytes make 19,660,500 bytes: a file of exactly that size passes, one
    // byte more is refused.
    if (info.st_size > kLargestFirmware) {
        return "firmware file " + path + " holds " + std::to_string(info.st_size) +
               " bytes, more than the camera takes (" + std::to_string(kLargestFirmware) + ")";
    }
    return "";
}

// Tests access first, so that a missing or unreadable file is explained by errno, then lets the
// library parse the XML. No camera handle is involved, so a bad file is refused before connecting.
// The parsed record is thrown away, and apply reads the file again.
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
    return "EEPROM file " + path + " cannot be used: " + reason + " " + status_tag(status);
}

// The fields are replaced only on success; after a failure the caller's list is as it was.
// read_versions follows the same rule.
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

// One row per subcommand. The name is both what the user types and what question, apply and
// restarts compare with, and check is run by the parser on the value.
struct Command {
    const char* name;
    const char* summary;
    const char* value_name;  // nullptr when the command takes no value
    const char* value_help;
    std::function<std::string(const std::string&)> check;
};

// A new row also needs its branch in question and apply, because both treat a name they do not
// match as eeprom; a command that restarts the camera has to be added to restarts as well.
const Command kCommands[] = {
    {"set-ip", "Store a new camera address, used from the camera's next start (see reboot)",
     "ADDRESS", "The camera's new IPv4 address", check_ipv4},
    {"set-host-ip",
     "Store the host address the camera is to expect from its next start (see reboot)", "ADDRESS",
     "The host's IPv4 address", check_ipv4},
    {"reboot",
     "Restart the camera and connect again to the addresses it has stored (about 15 s); a "
     "changed host address is moved onto the adapter (needs CAP_NET_ADMIN)",
     nullptr, nullptr, nullptr},
    {"factory-reset",
     "Stop any exposure, store the factory addresses (camera 10.0.0.2, host 10.0.0.3) and "
     "reboot",
     nullptr, nullptr, nullptr},
    {"firmware", "Load a firmware image into the camera and reboot it (minutes)", "FILE",
     "The firmware image, at most 19,660,500 bytes", check_firmware_file},
    {"eeprom", "Write an EEPROM description (XML) into the camera's stored properties", "FILE",
     "The EEPROM description (XML); a sample with every element in its order is installed "
     "as share/lunvex/eeprom-sample.xml (under /usr from the Debian package)",
     check_eeprom_file},
};

// Names the camera as the user typed it, since this is asked before connecting. The last return
// belongs to eeprom.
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

// What the step of a command gave: its status and, where the library's status stands for
// several causes, the cause in words.
struct Outcome {
    // An empty reason leaves the explanation to the status alone; report_failure chooses between
    // the two.
    int32_t status = 0;
    std::string reason;
};

Outcome upgrade(lunvex_camera* camera, const MaintenanceOptions& o) {
    struct stat info {};
    // Counts 300-byte chunks, rounded up: 300 bytes give 599 / 300 = 1, and 301 bytes give 600 /
    // 300 = 2. It is 0 when the file cannot be examined, and serves only to explain a failure.
    const unsigned chunks =
        ::stat(o.value.c_str(), &info) == 0 ? static_cast<unsigned>((info.st_size + 299) / 300) : 0;
    // Created before the upload and finished right after it, so that it spans the whole library
    // call. It is told whether the output is a terminal and whether JSON was asked for.
    UpgradeProgress progress(::isatty(STDOUT_FILENO) != 0, o.json);
    const int32_t status = lunvex_camera_upgrade_firmware(camera, o.value.c_str());
    const UpgradeAccount& account = progress.finish();
    if (status == 0) return {};
    // A file that changed under the upload explains the failure better than the camera can.
    std::string reason = check_firmware_file(o.value);
    // The account of the upload is consulted only if the file still passes its check.
    if (reason.empty()) reason = upgrade_failure(account, status, chunks);
    return {status, reason};
}

// The step of each command between the readings before and after.
Outcome apply(const std::string& command, lunvex_camera* camera, const MaintenanceOptions& o) {
    // Returns the library's status unchanged, where 0 means success. Only the firmware step adds a
    // reason in words.
    if (command == "set-ip") return {lunvex_camera_set_camera_ip(camera, o.value.c_str()), ""};
    if (command == "set-host-ip")
        return {lunvex_camera_set_expected_host_ip(camera, o.value.c_str()), ""};
    if (command == "reboot") return {lunvex_camera_reboot(camera), ""};
    if (command == "factory-reset") return {lunvex_camera_factory_reset(camera), ""};
    if (command == "firmware") return upgrade(camera, o);
    lunvex_eeprom_record record{};
    const int32_t status =
        lunvex_camera_set_eeprom_data_file(o.value.c_str(), &record, LUNVEX_EEPROM_GUARD_KEY);
    // The file is read anew here, so it can fail even though the parser's check passed. In that
    // case nothing has been sent to the camera.
    if (status != 0) return {status, ""};
    return {lunvex_camera_set_eeprom_data(camera, &record, LUNVEX_EEPROM_GUARD_KEY), ""};
}

// Decides whether run_maintenance works out addresses and reports on the new connection.
bool restarts(const std::string& command) {
    return command == "reboot" || command == "factory-reset" || command == "firmware";
}

// The addresses a restart brings the camera back with: those it has stored, which a factory
// reset first sets to the factory ones.
Addressing addressing_before(const std::string& command, const Connected& camera,
                             const Fields& stored) {
    Addressing a;
    a.camera_before = camera.camera_ip;
    a.host_before = camera.host_ip;
    a.adapter_before = adapter_of(camera.host_ip);
    const bool factory = command == "factory-reset";
    a.camera_after = factory ? "10.0.0.2" : field(stored, "camera_ip");
    a.host_after = factory ? "10.0.0.3" : field(stored, "host_ip");
    return a;
}

// After a restart that did not end connected: where the camera went and what became of the
// host's address, since the user has to reach it there.
void explain_lost_camera(Addressing a) {
    // The camera cannot be asked any more, so the predicted addresses are passed back in; the call
    // serves to look up which adapter holds the host address now. The object is a copy, so the
    // caller's stays as it was.
    a.observe(a.camera_after, a.host_after);
    print_error("the camera was told to restart: it comes back at " + a.camera_after +
                " and sends to host " + a.host_after);
    // A changed host address leaves two cases: an adapter already holds the new one, or none does
    // and the user has to set it. With an unchanged address there is nothing to add.
    if (a.host_moved() && !a.adapter_after.empty()) {
        print_error("this host's address " + a.host_before + " on " + a.adapter_after +
                    " was replaced by " + a.host_after);
    } else if (a.host_moved()) {
        print_error("no adapter here holds " + a.host_after + "; " + a.host_before +
                    (a.adapter_before.empty() ? "" : " on " + a.adapter_before) + " was not moved");
    }
}

// Gives the exit status as well, so callers can return its result directly.
int report_failure(const std::string& command, const Connected& camera, const Outcome& outcome,
                   const std::optional<Addressing>& addressing) {
    const std::string what = command + " of " + camera.camera_ip + " failed";
    print_error(outcome.reason.empty()
                    ? status_message(what, outcome.status)
                    : what + ": " + outcome.reason + " " + status_tag(outcome.status));
    // A command that failed with the connection still up has not lost the camera, so the
    // explanation is printed only when a restart was asked for and the connection is gone.
    if (addressing && !is_lunvex_camera_connected(camera.handle.get())) {
        explain_lost_camera(*addressing);
    }
    return kExitCamera;
}

// Gives 0 only when both lists were filled. If the properties fail, the versions are not read and
// the first status is returned.
int32_t read_state(lunvex_camera* camera, Fields& properties, Fields& versions) {
    const int32_t status = read_properties(camera, properties);
    return status != 0 ? status : read_versions(camera, versions);
}

}  // namespace

// All these subcommands write into the same o, which works because only one of them is given per
// run. The app owns the subcommands returned; the caller tests them after the parse.
std::vector<CLI::App*> add_maintenance_commands(CLI::App& app, MaintenanceOptions& o,
                                                const std::string& footer) {
    std::vector<CLI::App*> added;
    for (const Command& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        add_camera_options(*sub, o.camera, o.host_ip);
        if (command.value_name != nullptr) {
            // One side is made a std::string so that the text is compared, not two pointers. The
            // result picks the name of the positional argument shown in the help.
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

// The order matters: confirm, connect, read, predict the addresses, apply, read again, report. A
// refusal therefore never reaches the camera, and confirmed and connect_camera leave the status to
// return in exit_code.
int run_maintenance(const CLI::App& chosen, const MaintenanceOptions& o) {
    const std::string command = chosen.get_name();
    int exit_code = kExitOk;
    if (!confirmed(question(command, o), o.yes, exit_code)) return exit_code;
    // The parsed name is dereferenced directly, so o.camera has to be a name that
    // parse_camera_name accepts.
    auto camera = connect_camera(*parse_camera_name(o.camera), o.host_ip, exit_code);
    if (!camera) return exit_code;
    // Borrowed from camera, which has to stay alive until the last use. The same handle serves for
    // the reading after a restart.
    lunvex_camera* handle = camera->handle.get();
    ChangeReport report(command, camera->camera_ip, o.json);
    Fields properties_before, versions_before;
    // Without these values there would be nothing to compare with. A failure ends the run before
    // the command has been applied.
    int32_t status = read_state(handle, properties_before, versions_before);
    if (status != 0) {
        print_error(status_message(
            "reading " + camera->camera_ip + " before " + command + " failed", status));
        return kExitCamera;
    }
    std::optional<Addressing> addressing;
    if (restarts(command)) addressing = addressing_before(command, *camera, properties_before);
    const auto began = std::chrono::steady_clock::now();
    const Outcome outcome = apply(command, handle, o);
    if (outcome.status != 0) return report_failure(command, *camera, outcome, addressing);
    Fields properties_after, versions_after;
    // A failure here does not undo the command, so the message says that it was done, although the
    // exit status is that of a camera failure.
    status = read_state(handle, properties_after, versions_after);
    if (status != 0) {
        print_error(status_message(
            command + " of " + camera->camera_ip + " done, but reading it back failed", status));
        if (addressing && !is_lunvex_camera_connected(handle)) explain_lost_camera(*addressing);
        return kExitCamera;
    }
    // Properties are compared with properties and versions with versions, as the comparison goes
    // by position.
    report.compare(properties_before, properties_after);
    report.compare(versions_before, versions_after);
    report.stored(properties_after);
    // The stored value already differs in the report, while the camera goes on using its old
    // address until it starts again.
    if (command == "set-ip" || command == "set-host-ip") {
        report.note("takes effect at the camera's next start (lunvex reboot)");
    }
    if (addressing) {
        // Connected again, so to the addresses the camera holds now.
        addressing->observe(field(properties_after, "camera_ip"),
                            field(properties_after, "host_ip"));
        report.restarted(*addressing);
        // Counts from just before the command to after the second reading, so the figure is a
        // little longer than the restart itself; for firmware it includes the upload.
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
