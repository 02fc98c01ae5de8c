/*
 * Decides which local IPv4 address a camera connection should use and words the message and shell
 * command for the cases where frames would not arrive. The functions work only on their arguments:
 * address strings, a list of local addresses, the setup text and adapter speeds. Host choice asks
 * whether the stored address is received here, and the repair command reuses the same subnet and
 * receiving tests. An empty string is the common answer for nothing found or nothing wrong.
 */
#include "host_rule.hpp"

#include <arpa/inet.h>

#include <cstdint>

namespace lunvex::tool {
namespace {

constexpr int kFixPrefix = 24;
constexpr long long kLeastSpeedMbps = 10000;

// Converts to host byte order so that the prefix masks and the XOR below act on the leading bits
// of the address. Text that is not a full dotted IPv4 address, including an empty string, returns
// false and leaves `value` untouched.
bool number_of(const std::string& text, uint32_t& value) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    value = ntohl(address.s_addr);
    return true;
}

// Both ends are handled apart because shifting a 32-bit value by 32 is undefined. Prefix 24 gives
// ~((1 << 8) - 1) = 0xffffff00.
uint32_t mask_of(int prefix) {
    if (prefix <= 0) return 0;
    return prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1);
}

}  // namespace

bool same_network(const std::string& a, const std::string& b, int prefix) {
    uint32_t first = 0, second = 0;
    if (!number_of(a, first) || !number_of(b, second)) return false;
    return ((first ^ second) & mask_of(prefix)) == 0;
}

std::string adapter_receiving(const std::string& address, const std::vector<LocalAddress>& local) {
    for (const LocalAddress& entry : local) {
        if (entry.address == address) return entry.adapter;
    }
    for (const LocalAddress& entry : local) {
        if (entry.loopback && same_network(entry.address, address, entry.prefix)) {
            return entry.adapter;
        }
    }
    return "";
}

std::string address_fix(const std::string& camera_ip, const std::string& address,
                        const std::string& route_host, const std::vector<LocalAddress>& local) {
    const auto command = [&](int prefix, const std::string& adapter) {
        return "ip addr add " + address + "/" + std::to_string(prefix) + " dev " + adapter;
    };
    // The adapter facing the camera, else the one whose network the address belongs to.
    for (const std::string& wanted : {camera_ip, address}) {
        for (const LocalAddress& entry : local) {
            if (!entry.loopback && same_network(entry.address, wanted, entry.prefix)) {
                return command(entry.prefix, entry.adapter);
            }
        }
    }
    const std::string adapter = adapter_receiving(route_host, local);
    for (const LocalAddress& entry : local) {
        // On loopback a wider prefix would take the route of a whole network to this machine.
        if (entry.adapter == adapter && entry.loopback) return command(32, adapter);
    }
    // ADAPTER is a placeholder for the user to replace, used when no adapter receives `route_host`
    // either.
    return command(kFixPrefix, adapter.empty() ? "ADAPTER" : adapter);
}

// When the given address differs from the stored one, `host_ip` still carries the given one and
// `problem` explains the mismatch. Without a given address, an unreceived stored one leaves
// `host_ip` empty, so callers must look at both fields.
HostChoice choose_host(const std::string& camera_ip, const std::string& given,
                       const std::string& stored, const std::string& route_host,
                       const std::vector<LocalAddress>& local) {
    const bool received = !stored.empty() && !adapter_receiving(stored, local).empty();
    const std::string unheld = "camera " + camera_ip + " sends its frames to " + stored +
                               ", which no adapter of this machine holds";
    // Built before `stored` is known to be non-empty; the branches that have no use for it simply
    // drop it.
    const std::string fix = address_fix(camera_ip, stored, route_host, local);
    if (!given.empty()) {
        if (stored.empty() || stored == given) return {given, "", ""};
        if (received) {
            // `fix` stays empty because the machine already holds the stored address: reconnecting
            // with it is enough and no command has to be run.
            return {given,
                    "camera " + camera_ip + " sends its frames to " + stored + ", not to " + given +
                        ": connect with --host-ip " + stored + " (or " + camera_ip + "@" + stored +
                        ")",
                    ""};
        }
        return {given, unheld + " (not " + given + "): " + fix + ", then use --host-ip " + stored,
                fix};
    }
    if (stored.empty()) return {route_host, "", ""};
    if (received) return {stored, "", ""};
    return {"",
            unheld + ": " + fix + " (or store an address this machine holds: lunvex set-host-ip " +
                camera_ip + " ADDRESS, then lunvex reboot " + camera_ip + ")",
            fix};
}

std::string shared_host(const std::vector<std::string>& cameras,
                        const std::vector<std::string>& hosts) {
    // Compares each pair once and reports the first match. Empty hosts are skipped, so two
    // undecided cameras do not clash. `cameras` must be at least as long as `hosts`, since both
    // are read with the same index.
    for (size_t i = 0; i < hosts.size(); ++i) {
        for (size_t j = i + 1; j < hosts.size(); ++j) {
            if (!hosts[i].empty() && hosts[i] == hosts[j]) {
                return "cameras " + cameras[i] + " and " + cameras[j] +
                       " would both be received on " + hosts[i] +
                       ", and each camera needs a host address of its own: name them " +
                       "as CAMERA@HOST";
            }
        }
    }
    return "";
}

std::string host_in_setup(const std::string& document, const std::string& camera_ip) {
    const auto element = [](const std::string& entry, const std::string& name) {
        const std::string open = "<" + name + ">";
        const size_t begin = entry.find(open);
        if (begin == std::string::npos) return std::string();
        const size_t end = entry.find("</" + name + ">", begin);
        if (end == std::string::npos) return std::string();
        return entry.substr(begin + open.size(), end - begin - open.size());
    };
    // Each entry is cut out before its elements are searched, so a missing host_ip cannot be taken
    // from the next camera. An entry without a closing tag ends the search, and one whose host_ip
    // does not parse is passed over for a later match.
    for (size_t at = document.find("<camera>"); at != std::string::npos;
         at = document.find("<camera>", at + 1)) {
        const size_t end = document.find("</camera>", at);
        if (end == std::string::npos) break;
        const std::string entry = document.substr(at, end - at);
        uint32_t ignored = 0;
        const std::string host = element(entry, "host_ip");
        if (element(entry, "camera_ip") == camera_ip && number_of(host, ignored)) return host;
    }
    return "";
}

std::vector<std::string> nothing_found_hint(const std::vector<AdapterSpeed>& adapters,
                                            bool empty_table) {
    std::string fast, slow;
    for (const AdapterSpeed& adapter : adapters) {
        if (adapter.loopback) continue;
        // An adapter without a reported speed has a negative figure and so lands in the slow list.
        std::string& list = adapter.mbps >= kLeastSpeedMbps ? fast : slow;
        list += (list.empty() ? "" : ", ") + adapter.name +
                (adapter.mbps < 0 ? " (no speed reported)"
                                  : " (" + std::to_string(adapter.mbps) + " Mbit/s)");
    }
    std::vector<std::string> lines;
    if (fast.empty()) {
        lines.push_back("no adapter of 10 Gbit/s or more, and discovery looks only behind those" +
                        (slow.empty() ? std::string() : " (here: " + slow + ")"));
    } else if (empty_table) {
        lines.push_back(
            "no neighbour heard on any adapter yet (the neighbour table is empty); "
            "is the camera on and its cable in " +
            fast + "?");
    } else {
        lines.push_back("no neighbour behind " + fast + " answered as a camera");
    }
    lines.push_back(
        "a camera on loopback (lunvex-camsim on 127.x.y.z) is never found by discovery: name it, "
        "e.g. lunvex info 127.0.0.2");
    lines.push_back(
        "lunvex doctor checks this machine for the factory camera (10.0.0.2, sending "
        "to 10.0.0.3); lunvex doctor CAMERA for another");
    return lines;
}

}  // namespace lunvex::tool
