// Network namespaces are Linux's: under Windows (and Wine) a test cannot make one, so every
// test that needs one skips at can_make_netns(). The rest keeps the Linux names so that the
// same test programs build, and aborts if a test ever reaches it without that check.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace lunvex::test {

inline bool can_make_netns() {
    return false;
}

class Netns {
public:
    Netns() { std::abort(); }
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;
};

class InNetns {
public:
    explicit InNetns(const Netns&) { std::abort(); }
    InNetns(const InNetns&) = delete;
    InNetns& operator=(const InNetns&) = delete;
};

inline int ip(const std::vector<std::string>&) {
    std::abort();
}

inline bool loopback_up(const Netns&) {
    std::abort();
}

struct LinkShape {
    unsigned index = 0;
    unsigned mtu = 0;
};

inline bool link_namespaces(const Netns&, const std::vector<std::string>&, const Netns&,
                            const std::vector<std::string>&, LinkShape = {}) {
    std::abort();
}

class WithoutNetAdmin {
public:
    WithoutNetAdmin() { std::abort(); }
    WithoutNetAdmin(const WithoutNetAdmin&) = delete;
    WithoutNetAdmin& operator=(const WithoutNetAdmin&) = delete;
};

// The index of the adapter named `device`; Windows names no adapter as Linux does.
inline unsigned interface_index(const char*) {
    return 0;
}

}  // namespace lunvex::test
