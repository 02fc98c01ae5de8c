// Network namespaces of the benchmark's own, made by the tests' namespace world
// (tests/support/linux/netns.hpp): a host namespace and one camera namespace per camera, each
// camera on a veth link of its own (jumbo frames, as a camera's link runs), so that two
// simulated cameras stream 10 Gbit/s each to one host at once. The machine's own namespace
// never sees either end of a link; the namespaces have no name and vanish with the object
// (or with this process, however it ends).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netns.hpp"

namespace lunvex::bench {

class CameraLinks {
public:
    // Camera i at 10.0.i.2, the host's end at 10.0.i.3. ok() is false when a step failed
    // (not root, no `ip`), with problem() saying which.
    explicit CameraLinks(unsigned cameras);
    ~CameraLinks() = default;
    CameraLinks(const CameraLinks&) = delete;
    CameraLinks& operator=(const CameraLinks&) = delete;

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Paths that name the namespaces to a child process (Launch::netns).
    std::string host_ns() const { return host_ ? host_->path() : std::string(); }
    std::string camera_ns(unsigned i) const { return cameras_.at(i)->path(); }
    static std::string camera_ip(unsigned i) { return "10.0." + std::to_string(i) + ".2"; }
    static std::string host_ip(unsigned i) { return "10.0." + std::to_string(i) + ".3"; }

private:
    std::unique_ptr<test::Netns> host_;
    std::vector<std::unique_ptr<test::Netns>> cameras_;
    std::string problem_;
};

}  // namespace lunvex::bench
