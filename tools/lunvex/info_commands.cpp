/*
 * Implements two commands, one listing the cameras that discovery finds and one describing a
 * single camera. Each gathers its data through helpers or library calls, then prints either one
 * JSON document or lines of text, and returns an exit code. Version formatting is shared by both
 * commands, so their JSON agrees. Errors go through the error printer; in the info command no part
 * of the description is printed until every read has succeeded.
 */
#include "info_commands.hpp"

#include <net/if.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camera_target.hpp"
#include "camera_units.hpp"
#include "report.hpp"

namespace lunvex::tool {
namespace {

constexpr int kLoopbackType = 772;  // ARPHRD_LOOPBACK in /sys/class/net/NAME/type

// Every adapter with the speed it reports, as discovery weighs it.
std::vector<AdapterSpeed> adapter_speeds() {
    std::vector<AdapterSpeed> adapters;
    // The array belongs to the caller and has to go back through if_freenameindex, once the names
    // in it have been copied. A null result yields an empty list, which makes the hint say that no
    // fast adapter exists.
    struct if_nameindex* names = ::if_nameindex();
    if (names == nullptr) return adapters;
    // The array has no length; an entry with index 0 marks its end.
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n) {
        const std::string sys = std::string("/sys/class/net/") + n->if_name + "/";
        AdapterSpeed adapter{n->if_name, -1, false};
        std::ifstream speed(sys + "speed");
        // A failed extraction can leave 0 in the number, which would read as a real speed of 0
        // Mbit/s, so it is put back to -1 for "not reported".
        if (!(speed >> adapter.mbps)) adapter.mbps = -1;
        int type = 0;
        // An unreadable type leaves 0 here, or whatever a failed extraction stores, and the
        // adapter then counts as not loopback.
        std::ifstream(sys + "type") >> type;
        adapter.loopback = type == kLoopbackType;
        adapters.push_back(adapter);
    }
    ::if_freenameindex(names);
    return adapters;
}

JsonObject versions_json(const lunvex_version_info& v) {
    return JsonObject().add("fpga", fpga_text(v)).add("firmware", firmware_text(v));
}

// "0.1 s" for 100 ms: seconds, as every option takes them, to the camera's millisecond.
std::string seconds_text(uint32_t milliseconds) {
    char text[32];
    // Three decimals keep each millisecond, and the trailing zeros are cut afterwards: 100 gives
    // "0.100" and then "0.1".
    std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    // The decimal point stops the trimming, so zeros of the whole part survive: 10000 goes from
    // "10.000" to "10." and then "10". For 0 the result is "0".
    if (number.back() == '.') number.pop_back();
    return number + " s";
}

}  // namespace

// Returns success even when no camera is found or when a camera's identity cannot be read. Only a
// discovery status other than 0 or LUNVEX_EIO gives the camera exit code, so scripts have to look
// at the output to tell these cases apart.
int run_discover(bool json) {
    std::vector<Discovered> found;
    const int32_t status = discover(found);
    // An empty neighbour table is no camera, not a failure of the tool.
    if (status != 0 && status != LUNVEX_EIO) {
        print_error(status_message("discovery failed", status));
        return kExitCamera;
    }
    // Filled in both modes but printed only for JSON, after the loop, so that the output is one
    // document and not one per camera.
    JsonList array;
    for (const Discovered& camera : found) {
        JsonObject entry;
        entry.add("camera_ip", camera.camera_ip)
            .add("host_ip", camera.host_ip)
            .add("adapter", camera.adapter);
        // Each camera carries its own status. One that fails its identity read is still listed
        // with its addresses and the error, and the others are unaffected. The serial, stored host
        // and versions are used only when the status is 0.
        if (camera.status == 0) {
            entry.add("serial", camera.serial)
                .add("stored_host_ip", camera.stored_host_ip)
                .add("versions", versions_json(camera.versions));
        } else {
            entry.add("error", status_message("identity read failed", camera.status));
        }
        array.add(entry);
        if (!json) {
            if (camera.status == 0) {
                // Frames go to the stored host address, which may not be the adapter's first.
                const std::string sends = camera.stored_host_ip == camera.host_ip
                                              ? ""
                                              : ", sends its frames to " + camera.stored_host_ip;
                std::printf("%s via %s (%s): serial %llu, FPGA %s, firmware %s%s\n",
                            camera.camera_ip.c_str(), camera.host_ip.c_str(),
                            camera.adapter.c_str(), static_cast<unsigned long long>(camera.serial),
                            fpga_text(camera.versions).c_str(),
                            firmware_text(camera.versions).c_str(), sends.c_str());
            } else {
                std::printf("%s via %s (%s): %s\n", camera.camera_ip.c_str(),
                            camera.host_ip.c_str(), camera.adapter.c_str(),
                            status_message("identity read failed", camera.status).c_str());
            }
        }
    }
    if (json) std::printf("%s\n", array.str().c_str());
    // The hints are text only; in JSON mode an empty result is just the list without entries.
    if (!json && found.empty()) {
        std::printf("no camera found\n");
        // LUNVEX_EIO was let through above and is handed on here as the empty-table flag, which
        // selects the hint asking about power and cable, provided there is a fast adapter to name.
        for (const std::string& line : nothing_found_hint(adapter_speeds(), status == LUNVEX_EIO)) {
            std::printf("  %s\n", line.c_str());
        }
    }
    return kExitOk;
}

int run_info(const std::string& camera_text, const std::string& host_ip, bool json) {
    const auto name = parse_camera_name(camera_text);
    int exit_code = kExitOk;
    auto camera = connect_camera(*name, host_ip, exit_code);
    // Nothing is printed here for a failed connect; the code that connect_camera left in
    // `exit_code` is passed on.
    if (!camera) return exit_code;
    // A borrowed pointer: `camera` keeps ownership and must stay alive for as long as the handle
    // is used.
    lunvex_camera* handle = camera->handle.get();
    lunvex_camera_properties p{};
    lunvex_version_info versions{};
    lunvex_exposure_config exposure{};
    lunvex_temp_power thermal{};
    lunvex_alarms alarms{};
    // All five calls run while this array is being initialised, in the order written, so a failed
    // read does not keep the later ones from reaching the camera. A new read added here also gets
    // its error handling from the loop below.
    const std::pair<const char*, int32_t> reads[] = {
        {"properties read", lunvex_camera_get_properties(handle, &p)},
        {"version read", lunvex_camera_get_firmware_version(handle, &versions)},
        {"exposure configuration read", lunvex_camera_get_exposure_config(handle, &exposure)},
        {"temperature read", lunvex_camera_get_temp_power(handle, &thermal)},
        {"alarm read", lunvex_camera_get_alarms(handle, &alarms)},
    };
    // Reports the first failure in the order of the array and stops, so one error line is printed
    // even if several reads failed. The structs are used only past this point.
    for (const auto& [what, status] : reads) {
        if (status != 0) {
            print_error(
                status_message(std::string(what) + " of " + camera->camera_ip + " failed", status));
            return kExitCamera;
        }
    }
    // The high part is widened before the shift so that its bits are not lost. High 0x0011 and low
    // 0x22334455 give 00:11:22:33:44:55; bits above the lowest 48 are not printed.
    const uint64_t mac = (uint64_t{p.local_mac_high} << 32) | p.local_mac_low;
    // The text takes 17 characters and a terminator, which fits in 20.
    char mac_text[20];
    std::snprintf(
        mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x",
        static_cast<unsigned>((mac >> 40) & 0xff), static_cast<unsigned>((mac >> 32) & 0xff),
        static_cast<unsigned>((mac >> 24) & 0xff), static_cast<unsigned>((mac >> 16) & 0xff),
        static_cast<unsigned>((mac >> 8) & 0xff), static_cast<unsigned>(mac & 0xff));
    // Worked out once, so that the JSON list and the text lines show the same alarms.
    const std::vector<std::string> active = active_alarms(alarms);
    if (json) {
        JsonList alarm_list;
        for (const std::string& alarm : active) alarm_list.add(alarm);
        const JsonObject properties = JsonObject()
                                          .add("serial", p.serial_number)
                                          .add("manufacturer", property_text(p.manufacturer))
                                          .add("family", property_text(p.camera_family))
                                          .add("name", property_text(p.name))
                                          .add("mac", mac_text)
                                          .add("stored_camera_ip", dotted_address(p.local_ip))
                                          .add("stored_host_ip", dotted_address(p.host_ip))
                                          .add("image_sensor", unsigned{p.image_sensor})
                                          .add("has_trigger", p.has_trigger != 0)
                                          .add("liquid_cooling", p.liquid_cooling != 0);
        // Holds the camera's own figures next to values derived from them: an `exposure_ms` of 100
        // also appears as an `exposure_s` of 0.1, and the gain register as `gain_db`. When a raw
        // field changes its unit, its derived partner has to change too.
        const JsonObject exposure_json = JsonObject()
                                             .add("exposure_ms", exposure.exposure_ms)
                                             .add("delay_ms", unsigned{exposure.exposure_delay_ms})
                                             .add("black_level", unsigned{exposure.black_level})
                                             .add("gain_register", unsigned{exposure.gain})
                                             .add("gain_flag", unsigned{exposure.gain_flag})
                                             .add("speed", unsigned{exposure.exposure_speed})
                                             .add("state", unsigned{exposure.exposure_state})
                                             .add("exposure_s", exposure.exposure_ms / 1000.0)
                                             .add("delay_s", exposure.exposure_delay_ms / 1000.0)
                                             .add("gain_db", gain_db(exposure))
                                             .add("mode", speed_key(exposure.exposure_speed));
        // The temporary string behind c_str() lives until the end of the whole printf statement,
        // so the pointer stays valid while it is printed.
        std::printf("%s\n", JsonObject()
                                .add("camera_ip", camera->camera_ip)
                                .add("host_ip", camera->host_ip)
                                .add("properties", properties)
                                .add("versions", versions_json(versions))
                                .add("exposure", exposure_json)
                                .add("temperature_c", double{thermal.temperature})
                                .add("cooler_power_percent", double{thermal.power})
                                .add("alarms", alarm_list)
                                .str()
                                .c_str());
        // JSON mode ends here; a field added above has to be added to the text below as well if
        // both are to show it.
        return kExitOk;
    }
    std::printf("camera        %s via %s\n", camera->camera_ip.c_str(), camera->host_ip.c_str());
    std::printf("serial        %llu\n", static_cast<unsigned long long>(p.serial_number));
    std::printf("model         %s %s %s\n", property_text(p.manufacturer).c_str(),
                property_text(p.camera_family).c_str(), property_text(p.name).c_str());
    std::printf("MAC           %s\n", mac_text);
    // These are the addresses held in the camera's properties. They can differ from the pair on
    // the first line, which is the one this connection uses.
    std::printf("stored        camera %s, host %s\n", dotted_address(p.local_ip).c_str(),
                dotted_address(p.host_ip).c_str());
    std::printf("FPGA          %s\n", fpga_text(versions).c_str());
    std::printf("firmware      %s\n", firmware_text(versions).c_str());
    // Uses the same millisecond fields as the JSON, shown in seconds without trailing zeros, so
    // 2000 appears as "2 s".
    std::printf("exposure      %s, delay %s; %s\n", seconds_text(exposure.exposure_ms).c_str(),
                seconds_text(exposure.exposure_delay_ms).c_str(),
                speed_words(exposure.exposure_speed).c_str());
    // The state byte's codes are the camera's own: nothing documents what they stand for.
    std::printf("state         %u, as the camera reports it (its codes are not documented)\n",
                exposure.exposure_state);
    // The decibel value is derived from the exposure configuration; the register and flag are
    // printed beside it as read.
    std::printf("gain          %.1f dB (register %u, flag %u); black level %u of 0 to 4095\n",
                gain_db(exposure), exposure.gain, exposure.gain_flag, exposure.black_level);
    std::printf("features      trigger input %s, liquid cooling %s\n",
                p.has_trigger != 0 ? "yes" : "no", p.liquid_cooling != 0 ? "yes" : "no");
    std::printf("temperature   %.1f C, cooler power %.1f %%\n", double{thermal.temperature},
                double{thermal.power});
    if (active.empty()) {
        std::printf("alarms        none\n");
    } else {
        // One line per alarm, each with its own label, so the output grows with the number of
        // active alarms. Active alarms do not change the exit code.
        for (const std::string& alarm : active) std::printf("alarm         %s\n", alarm.c_str());
    }
    return kExitOk;
}

}  // namespace lunvex::tool
