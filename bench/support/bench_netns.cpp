/*
 * Builds the host namespace first, then a namespace and a link per camera, and stops at the first
 * step that fails, leaving its reason in problem_, which is what ok() tests.
 */
#include "bench_netns.hpp"

namespace lunvex::bench {

CameraLinks::CameraLinks(unsigned cameras) {
    if (!test::can_make_netns()) {
        problem_ = "no right to make network namespaces (run as root)";
        return;
    }
    host_ = std::make_unique<test::Netns>();
    if (!test::loopback_up(*host_)) {
        problem_ = "failed: the host namespace's loopback";
        return;
    }
    for (unsigned i = 0; i < cameras; ++i) {
        cameras_.push_back(std::make_unique<test::Netns>());
        if (!test::loopback_up(*cameras_.back()) ||
            !test::link_namespaces(*host_, {host_ip(i) + "/24"}, *cameras_.back(),
                                   {camera_ip(i) + "/24"}, {i, 9000})) {
            problem_ = "failed: the link of camera " + camera_ip(i);
            return;
        }
    }
}

}  // namespace lunvex::bench
