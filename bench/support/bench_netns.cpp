#include "bench_netns.hpp"

#include <unistd.h>

#include "child_process.hpp"

namespace lunvex::bench {
namespace {

const char* ip_program() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0) return path;
    }
    return "/usr/sbin/ip";
}

}  // namespace

bool CameraLinks::ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ip_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (run_program(argv) == 0) return true;
    std::string text;
    for (const std::string& word : argv) text += (text.empty() ? "" : " ") + word;
    problem_ = "failed: " + text;
    return false;
}

bool CameraLinks::add_namespace(const std::string& name) {
    if (!ip({"netns", "add", name})) return false;
    created_.push_back(name);
    return ip({"-n", name, "link", "set", "lo", "up"});
}

CameraLinks::CameraLinks(unsigned cameras) {
    const std::string base = "lvxtb-" + std::to_string(::getpid());
    host_ns_ = base + "-h";
    if (!add_namespace(host_ns_)) return;
    for (unsigned i = 0; i < cameras; ++i) {
        const std::string ns = base + "-c" + std::to_string(i);
        camera_ns_.push_back(ns);
        const std::string host_if = "tbh" + std::to_string(i);
        const std::string camera_if = "tbc" + std::to_string(i);
        // Made inside the host namespace with its peer moved straight into the camera's.
        if (!add_namespace(ns) ||
            !ip({"-n", host_ns_, "link", "add", host_if, "type", "veth", "peer", "name", camera_if,
                 "netns", ns}) ||
            !ip({"-n", host_ns_, "addr", "add", host_ip(i) + "/24", "dev", host_if}) ||
            !ip({"-n", ns, "addr", "add", camera_ip(i) + "/24", "dev", camera_if}) ||
            !ip({"-n", host_ns_, "link", "set", host_if, "mtu", "9000", "up"}) ||
            !ip({"-n", ns, "link", "set", camera_if, "mtu", "9000", "up"})) {
            return;
        }
    }
}

CameraLinks::~CameraLinks() {
    // Removing a namespace removes its end of each link, and with it the peer.
    for (auto name = created_.rbegin(); name != created_.rend(); ++name)
        run_program({ip_program(), "netns", "delete", *name});
}

}  // namespace lunvex::bench
