// A reboot as the camera goes through it: silent, sockets closed, volatile state lost; back
// with the addresses it has stored, which may have changed since it started.
#include "protocol/properties_image.hpp"
#include "simulator_impl.hpp"

namespace lunvex::sim {
namespace {
constexpr auto kRebindRetry = std::chrono::milliseconds(100);
}  // namespace

void CameraSimulator::Impl::reboot() {
    up = false;
    abort_stream = true;
    engine.reset();
    close_sockets();
    delayed.clear();  // replies of the old life are lost with it
    if (!idle_for(std::chrono::milliseconds(config.reboot_ms))) return;
    uint32_t camera = 0;
    uint32_t host = 0;
    {
        const platform::MutexLock guard(core_mutex);
        core.power_cycle(now_s());
        camera = core.stored_address(kImageLocalIp);
        host = core.stored_address(kImageHostIp);
    }
    {
        const platform::MutexLock guard(sockets_mutex);
        addressing = addressing_for(protocol::address_text(camera).data(),
                                    protocol::address_text(host).data());
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(config.rebind_timeout_ms);
    if (!rebind_until(deadline)) return;  // stays down: the address never became local
    announce();
    up = true;
    {
        const platform::MutexLock guard(frames_mutex);
        ++reboots;
    }
    frames_changed.notify_all();
}

bool CameraSimulator::Impl::rebind_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (open_sockets() == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!idle_for(kRebindRetry)) return false;
    }
}

}  // namespace lunvex::sim
