// Which host address to connect from, and what to say when none serves. The camera sends its
// frames to the host address stored in it, whatever address the requests came from, so a
// connection from any other address answers commands and receives no frame. These are the
// decisions, apart from where the addresses come from (getifaddrs, the camera's properties,
// discovery), so that each case can be tried with literal addresses.
#pragma once

#include <string>
#include <vector>

namespace lunvex::tool {

// One IPv4 address of this machine, as getifaddrs lists it.
struct LocalAddress {
    std::string adapter;
    std::string address;
    int prefix = 32;
    bool loopback = false;
};

// The adapter that receives datagrams sent to `address`: the one holding it, or a loopback
// adapter whose prefix holds it (the kernel delivers every address of 127.0.0.1/8 locally,
// though only 127.0.0.1 is listed). Empty when no adapter does.
std::string adapter_receiving(const std::string& address, const std::vector<LocalAddress>& local);

// Whether `a` and `b` lie in one subnet of `prefix` bits.
bool same_network(const std::string& a, const std::string& b, int prefix);

// "ip addr add ADDRESS/PREFIX dev ADAPTER" that makes this machine receive what `camera_ip`
// sends to `address`: on the adapter whose subnet holds the camera, with that prefix, else on
// the adapter of `route_host` (the address the routes pick towards the camera) with /24.
std::string address_fix(const std::string& camera_ip, const std::string& address,
                        const std::string& route_host, const std::vector<LocalAddress>& local);

struct HostChoice {
    std::string host_ip;  // the address to connect from; empty when no address of this
                          // machine receives the camera's frames
    std::string problem;  // empty, or why the camera's frames will not arrive and what to do
    std::string fix;      // the command for `problem`, empty when there is none to run
};

// `given`: the host address the user named (CAMERA@HOST or --host-ip), else empty; `stored`:
// the host address the camera holds, empty while unknown; `route_host`: the address the routes
// pick towards the camera. A given address is used as given; otherwise the stored one when
// this machine receives it, the route's while the stored one is unknown.
HostChoice choose_host(const std::string& camera_ip, const std::string& given,
                       const std::string& stored, const std::string& route_host,
                       const std::vector<LocalAddress>& local);

// Several cameras at once need a host address each, since each connection takes the host's
// command and pixel ports on its address. Empty when `hosts` (one per camera, in the order of
// `cameras`) are all distinct, else the message naming the two that meet.
std::string shared_host(const std::vector<std::string>& cameras,
                        const std::vector<std::string>& hosts);

// The host address the library's setup file records for the camera at `camera_ip` (the text
// of the file, whose entries the library writes at every connect from the camera's stored
// properties); empty when it has none. A hint for the first connect, which the camera's own
// answer then confirms or corrects.
std::string host_in_setup(const std::string& document, const std::string& camera_ip);

// An adapter as discovery sees it: its name, its link speed in Mbit/s (negative when it
// reports none) and whether it is loopback.
struct AdapterSpeed {
    std::string name;
    long long mbps = -1;
    bool loopback = false;
};

// Why discovery found no camera, one line a reason, and what to try. `empty_table`: the
// neighbour table held no entry at all.
std::vector<std::string> nothing_found_hint(const std::vector<AdapterSpeed>& adapters,
                                            bool empty_table);

}  // namespace lunvex::tool
