// Network namespaces of the benchmark's own: a host namespace and one camera namespace per
// camera, each camera on a veth link of its own (jumbo frames, as a camera's link runs), so
// that two simulated cameras stream 10 Gbit/s each to one host at once. The machine's own
// namespace never sees either end of a link; everything is removed with the object.
#pragma once

#include <string>
#include <vector>

namespace lunvex::bench {

class CameraLinks {
public:
    // Camera i at 10.0.i.2, the host's end at 10.0.i.3. ok() is false when a step failed
    // (not root, no `ip`), with problem() saying which.
    explicit CameraLinks(unsigned cameras);
    ~CameraLinks();
    CameraLinks(const CameraLinks&) = delete;
    CameraLinks& operator=(const CameraLinks&) = delete;

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    const std::string& host_ns() const { return host_ns_; }
    const std::string& camera_ns(unsigned i) const { return camera_ns_.at(i); }
    static std::string camera_ip(unsigned i) { return "10.0." + std::to_string(i) + ".2"; }
    static std::string host_ip(unsigned i) { return "10.0." + std::to_string(i) + ".3"; }

private:
    bool ip(const std::vector<std::string>& args);
    bool add_namespace(const std::string& name);
    std::string host_ns_;
    std::vector<std::string> camera_ns_;
    std::vector<std::string> created_;
    std::string problem_;
};

}  // namespace lunvex::bench
