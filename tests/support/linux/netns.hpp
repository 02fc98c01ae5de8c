// Network namespaces of a test's own (Linux only; tests/support/windows/netns.hpp stands in
// elsewhere). A namespace made here holds nothing of the machine's and
// vanishes once its last reference (the owning object, a socket, a thread inside it) is gone,
// so a failing test cannot leave an interface behind. Test code only: it aborts on failures
// of the namespace system calls themselves.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lunvex::test {

// The network namespace of the calling thread, as an open file.
inline int open_current_netns() {
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// True when this process may make namespaces (root, or CAP_SYS_ADMIN): a test that needs one
// skips otherwise.
inline bool can_make_netns() {
    const int saved = open_current_netns();
    if (saved < 0) return false;
    const bool made = ::unshare(CLONE_NEWNET) == 0;
    if (made && ::setns(saved, CLONE_NEWNET) != 0) std::abort();
    ::close(saved);
    return made;
}

class Netns {
public:
    // A fresh, empty namespace; the calling thread stays where it is.
    Netns() {
        const int saved = open_current_netns();
        if (saved < 0 || ::unshare(CLONE_NEWNET) != 0) std::abort();
        fd_ = open_current_netns();
        if (fd_ < 0 || ::setns(saved, CLONE_NEWNET) != 0) std::abort();
        ::close(saved);
    }
    ~Netns() { ::close(fd_); }
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;

    int fd() const { return fd_; }
    // A path that names this namespace to another process, e.g. for "ip link set X netns PATH".
    std::string path() const {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
    }

private:
    int fd_ = -1;
};

// Moves the calling thread into a namespace for the life of the object; threads and sockets it
// creates meanwhile belong to that namespace for good.
class InNetns {
public:
    explicit InNetns(const Netns& target) : saved_(open_current_netns()) {
        if (saved_ < 0 || ::setns(target.fd(), CLONE_NEWNET) != 0) std::abort();
    }
    ~InNetns() {
        if (::setns(saved_, CLONE_NEWNET) != 0) std::abort();
        ::close(saved_);
    }
    InNetns(const InNetns&) = delete;
    InNetns& operator=(const InNetns&) = delete;

private:
    int saved_;
};

// Runs a program in the calling thread's namespace and waits for it, at most `limit`; the exit
// status, or -1 when it could not start, was killed or had to be killed.
inline int run_program(const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "ip" with the given words, in the calling thread's namespace; its exit status.
inline int ip(const std::vector<std::string>& words) {
    static const char* const kCandidates[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    std::string program = "ip";
    for (const char* candidate : kCandidates)
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return run_program(arguments);
}

// Brings the loopback link of `target` up, as a machine's is; false when that fails.
inline bool loopback_up(const Netns& target) {
    InNetns in_target(target);
    return ip({"link", "set", "lo", "up"}) == 0;
}

// How a link between two namespaces is made: vh<index> in the host's and vc<index> in the
// camera's (a host with several cameras has one link for each), and its MTU (0: the kernel's
// 1500; a camera's link runs jumbo frames of 9000, as its 8208-byte pixel datagrams need).
struct LinkShape {
    unsigned index = 0;
    unsigned mtu = 0;
};

// Joins `host` and `camera` by a veth pair (a veth reports 10 Gbit/s), gives each end its
// addresses in order ("10.0.0.3/24") and brings both up. False when a step fails. The pair is
// made inside the host's namespace and its peer moved straight into the camera's: the
// machine's own namespace never sees either end, and the pair goes with the namespaces.
inline bool link_namespaces(const Netns& host, const std::vector<std::string>& host_addresses,
                            const Netns& camera, const std::vector<std::string>& camera_addresses,
                            LinkShape shape = {}) {
    const std::string host_device = "vh" + std::to_string(shape.index);
    const std::string camera_device = "vc" + std::to_string(shape.index);
    const auto set_up = [&shape](const std::string& device,
                                 const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses)
            if (ip({"addr", "add", address, "dev", device}) != 0) return false;
        if (shape.mtu != 0 && ip({"link", "set", device, "mtu", std::to_string(shape.mtu)}) != 0)
            return false;
        return ip({"link", "set", device, "up"}) == 0;
    };
    {
        InNetns in_host(host);
        if (ip({"link", "add", host_device, "type", "veth", "peer", "name", camera_device, "netns",
                camera.path()}) != 0 ||
            !set_up(host_device, host_addresses))
            return false;
    }
    InNetns in_camera(camera);
    return set_up(camera_device, camera_addresses);
}

// Clears CAP_NET_ADMIN from the calling thread's effective set for the life of the object (it
// stays permitted and comes back), as for an unprivileged user.
class WithoutNetAdmin {
public:
    WithoutNetAdmin() {
        if (!exchange(false)) std::abort();
    }
    ~WithoutNetAdmin() {
        if (!exchange(true)) std::abort();
    }
    WithoutNetAdmin(const WithoutNetAdmin&) = delete;
    WithoutNetAdmin& operator=(const WithoutNetAdmin&) = delete;

private:
    static bool exchange(bool effective) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        const unsigned bit = 1u << CAP_NET_ADMIN;
        data[0].effective = effective ? data[0].effective | bit : data[0].effective & ~bit;
        return ::syscall(SYS_capset, &header, data) == 0;
    }
};

// The index of the interface named `device` in the calling thread's namespace; 0 if none.
inline unsigned interface_index(const char* device) {
    return ::if_nametoindex(device);
}

}  // namespace lunvex::test
