#include "lunvex_sim/camera_simulator.hpp"

#include <cerrno>

#include "platform/thread.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/pixel_format.hpp"
#include "protocol/properties_image.hpp"
#include "simulator_impl.hpp"

namespace lunvex::sim {
namespace {

sockaddr_in endpoint_or_any(const std::string& text, uint16_t port) {
    auto endpoint = platform::ipv4_endpoint(text.c_str(), port);
    return endpoint.value_or(sockaddr_in{});
}

}  // namespace

std::string text_of(const sockaddr_in& endpoint) {
    return protocol::address_text(ntohl(endpoint.sin_addr.s_addr)).data();
}

Addressing addressing_for(const std::string& camera, const std::string& host) {
    Addressing a;
    a.camera_command = endpoint_or_any(camera, protocol::kCommandCameraPort);
    a.camera_pixel = endpoint_or_any(camera, protocol::kPixelCameraPort);
    a.host_pixel = endpoint_or_any(host, protocol::kPixelHostPort);
    a.host_command = endpoint_or_any(host, protocol::kCommandHostPort);
    return a;
}

CameraSimulator::Impl::Impl(SimulatorConfig cfg)
    : config(std::move(cfg)),
      core(config, clock, 0.0),
      sender(config.link_gbps, send_failures),
      composer(config.sky),
      engine(clock, [this](uint64_t timestamp, uint32_t exposure_ms) {
          transmit_frame(timestamp, exposure_ms);
      }) {
    if (!config.stranger_ip.empty())
        stranger = platform::ipv4_endpoint(config.stranger_ip.c_str(), 0);
    addressing = addressing_for(config.camera_ip, config.host_ip);
}

uint32_t CameraSimulator::Impl::current_exposure_ms() const {
    const platform::MutexLock guard(core_mutex);
    return core.exposure_settings().exposure_ms;
}

SensorState CameraSimulator::Impl::sensor_state(uint32_t exposure_ms) {
    const platform::MutexLock guard(core_mutex);
    SensorState state = core.sensor_state(now_s());
    state.exposure_ms = exposure_ms;
    return state;
}

double CameraSimulator::Impl::now_s() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

int CameraSimulator::Impl::open_sockets() {
    const platform::MutexLock sockets(sockets_mutex);
    platform::UdpSocket command;
    int status = command.open();
    if (status == 0) status = command.bind(addressing.camera_command);
    platform::UdpSocket stranger_socket;
    if (status == 0 && stranger) {
        status = stranger_socket.open();
        if (status == 0) status = stranger_socket.bind(*stranger);
    }
    if (status != 0) return status;
    {
        const platform::MutexLock send(send_mutex);
        status = sender.open(addressing.camera_pixel, stranger ? &*stranger : nullptr);
        sender.set_destination(addressing.host_pixel);
    }
    if (status != 0) return status;
    command_socket = std::move(command);
    stranger_command = std::move(stranger_socket);
    last_requester.reset();
    return 0;
}

void CameraSimulator::Impl::close_sockets() {
    // A frame on its way ends at its next burst; the lock then waits for it.
    abort_stream = true;
    {
        const platform::MutexLock sockets(sockets_mutex);
        command_socket.close();
        stranger_command.close();
        const platform::MutexLock send(send_mutex);
        sender.close();
    }
    abort_stream = false;
}

void CameraSimulator::Impl::announce() {
    if (!config.announce_at_start) return;
    const platform::MutexLock send(send_mutex);
    sender.send_datagram(nullptr, 0, false);
}

std::optional<StreamFaults> CameraSimulator::Impl::take_stream_faults() {
    const platform::MutexLock guard(control_mutex);
    if (unplugged) {
        StreamFaults gone;  // the frame is exposed, and none of it leaves
        gone.vanish_at = 0;
        return gone;
    }
    const StreamFaults& faults = plan.stream;
    if (faults.empty()) return std::nullopt;
    const unsigned seen = stream_frames_seen++;
    if (seen < faults.skip_frames) return std::nullopt;
    if (faults.frames != 0 && seen - faults.skip_frames >= faults.frames) return std::nullopt;
    return faults;
}

std::optional<SentFrame> CameraSimulator::Impl::transmit_frame(uint64_t timestamp,
                                                               uint32_t exposure_ms) {
    const auto faults = take_stream_faults();
    const SensorState sensor = sensor_state(exposure_ms);
    const platform::MutexLock send(send_mutex);
    if (!sender.is_open()) return std::nullopt;
    const FrameJob job{next_frame++, timestamp, exposure_ms, &composer};
    composer.begin({job.frame_number, composer.options(), sensor});
    const FrameOutcome outcome = sender.send_frame(job, faults ? &*faults : nullptr, abort_stream);
    const SentFrame sent{job.frame_number, timestamp, outcome, std::chrono::steady_clock::now()};
    {
        const platform::MutexLock guard(frames_mutex);
        frames.push_back(sent);
    }
    frames_changed.notify_all();
    return sent;
}

// --- public interface ---------------------------------------------------------------------

CameraSimulator::CameraSimulator(SimulatorConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

CameraSimulator::~CameraSimulator() {
    stop();
}

int CameraSimulator::start() {
    Impl& s = *impl_;
    if (s.running) return -EALREADY;
    if (!platform::ipv4_endpoint(s.config.camera_ip.c_str(), 0) ||
        !platform::ipv4_endpoint(s.config.host_ip.c_str(), 0) ||
        sky_options_problem(s.config.sky) != nullptr) {
        return -EINVAL;
    }
    s.composer.start();  // the scene rendered before the first frame is due, not during it
    int status = s.wake.create();
    if (status == 0) status = s.open_sockets();
    if (status != 0) {
        s.close_sockets();
        return status;
    }
    s.running = true;
    s.up = true;
    s.engine.start_thread();
    s.command_thread = std::thread([&s] { s.command_loop(); });
    s.announce();
    return 0;
}

void CameraSimulator::stop() {
    Impl& s = *impl_;
    if (!s.running.exchange(false)) return;
    s.abort_stream = true;
    s.wake.signal();
    if (s.command_thread.joinable()) s.command_thread.join();
    // First, so that a send waiting for pixels goes on to see the abort instead of holding
    // the send lock that closing the sockets needs.
    s.composer.stop();
    s.engine.reset();
    s.engine.stop_thread();
    s.close_sockets();
    s.delayed.clear();
    s.up = false;
    s.wake.close();
}

bool CameraSimulator::running() const {
    return impl_->running;
}
const SimulatorConfig& CameraSimulator::config() const {
    return impl_->config;
}

std::vector<RecordedRequest> CameraSimulator::requests() const {
    const platform::MutexLock guard(impl_->record_mutex);
    return impl_->records;
}

void CameraSimulator::clear_requests() {
    const platform::MutexLock guard(impl_->record_mutex);
    impl_->records.clear();
    impl_->record_counts.clear();
}

size_t CameraSimulator::request_count(uint16_t group, uint8_t command) const {
    const platform::MutexLock guard(impl_->record_mutex);
    const auto found = impl_->record_counts.find(protocol::command_key(group, command));
    return found == impl_->record_counts.end() ? 0 : found->second;
}

bool CameraSimulator::wait_for_request(uint16_t group, uint8_t command, size_t count,
                                       std::chrono::milliseconds timeout) const {
    platform::MutexLock lock(impl_->record_mutex);
    return impl_->recorded.wait_for(lock, timeout, [&]() LUNVEX_REQUIRES(impl_->record_mutex) {
        const auto found = impl_->record_counts.find(protocol::command_key(group, command));
        return (found == impl_->record_counts.end() ? 0 : found->second) >= count;
    });
}

void CameraSimulator::set_reply_hook(ReplyHook hook) {
    const platform::MutexLock guard(impl_->control_mutex);
    impl_->hook = std::move(hook);
}

void CameraSimulator::set_silent(bool silent) {
    const platform::MutexLock guard(impl_->control_mutex);
    impl_->silent = silent;
}

void CameraSimulator::set_unplugged(bool unplugged) {
    {
        const platform::MutexLock guard(impl_->control_mutex);
        impl_->unplugged = unplugged;
    }
    if (!unplugged) return;
    // The frame on its way ends at its next burst; the send lock waits for that.
    impl_->abort_stream = true;
    const platform::MutexLock send(impl_->send_mutex);
    impl_->abort_stream = false;
}

int CameraSimulator::send_command_datagram(const std::vector<uint8_t>& bytes, bool from_stranger) {
    sockaddr_in peer{};
    {
        const platform::MutexLock guard(impl_->sockets_mutex);
        peer = impl_->last_requester.value_or(impl_->addressing.host_command);
    }
    return impl_->send_command_bytes(bytes, peer, from_stranger);
}

std::optional<SentFrame> CameraSimulator::send_frame() {
    if (!impl_->running || !impl_->up) return std::nullopt;
    return impl_->transmit_frame(impl_->clock.now_us(), impl_->current_exposure_ms());
}

int CameraSimulator::send_raw_pixel_datagram(const std::vector<uint8_t>& bytes,
                                             bool from_stranger) {
    const platform::MutexLock send(impl_->send_mutex);
    return impl_->sender.send_datagram(bytes.data(), bytes.size(), from_stranger);
}

std::vector<SentFrame> CameraSimulator::sent_frames() const {
    const platform::MutexLock guard(impl_->frames_mutex);
    return impl_->frames;
}

bool CameraSimulator::wait_for_frames(size_t count, std::chrono::milliseconds timeout) const {
    platform::MutexLock lock(impl_->frames_mutex);
    return impl_->frames_changed.wait_for(
        lock, timeout,
        [&]() LUNVEX_REQUIRES(impl_->frames_mutex) { return impl_->frames.size() >= count; });
}

bool CameraSimulator::fire_trigger() {
    ExposureSettings settings;
    {
        const platform::MutexLock guard(impl_->core_mutex);
        settings = impl_->core.exposure_settings();
    }
    return impl_->engine.fire(settings);
}

void CameraSimulator::set_ambient(double celsius) {
    const platform::MutexLock guard(impl_->core_mutex);
    impl_->core.set_ambient(celsius, impl_->now_s());
}

void CameraSimulator::set_alarms(uint32_t word) {
    const platform::MutexLock guard(impl_->core_mutex);
    impl_->core.set_alarms(word);
}

void CameraSimulator::set_fault_plan(FaultPlan plan) {
    {
        const platform::MutexLock guard(impl_->core_mutex);
        impl_->core.set_firmware_faults(plan.firmware);
    }
    const platform::MutexLock guard(impl_->control_mutex);
    impl_->rule_matches.assign(plan.commands.size(), 0);
    impl_->stream_frames_seen = 0;
    impl_->plan = std::move(plan);
}

void CameraSimulator::clear_fault_plan() {
    set_fault_plan({});
}

FaultPlan CameraSimulator::fault_plan() const {
    const platform::MutexLock guard(impl_->control_mutex);
    return impl_->plan;
}

SendFailures CameraSimulator::send_failures() const {
    return impl_->send_failures.read();
}

CameraStatus CameraSimulator::status() const {
    Impl& s = *impl_;
    CameraStatus status;
    status.camera_ip = camera_ip();
    status.host_ip = host_ip();
    status.up = s.up;
    status.reboots = reboot_count();
    status.exposure = exposure_config();
    status.camera_time_us = s.clock.now_us();
    {
        const platform::MutexLock guard(s.core_mutex);
        const ThermalSample sample = s.core.thermal(s.now_s());
        status.thermal = {static_cast<float>(sample.temperature), static_cast<float>(sample.power)};
        const ThermalModel& model = s.core.thermal_model();
        status.cooling = model.cooling();
        status.set_point = model.setpoint();
        status.ambient = model.ambient();
        status.cooling_option = s.core.cooling_option();
        status.alarms = s.core.alarms();
        status.serial_number = s.core.serial_number();
        status.stored_camera_ip =
            protocol::address_text(s.core.stored_address(kImageLocalIp)).data();
        status.stored_host_ip = protocol::address_text(s.core.stored_address(kImageHostIp)).data();
    }
    {
        const platform::MutexLock guard(s.frames_mutex);
        status.frames_sent = s.frames.size();
    }
    {
        const platform::MutexLock guard(s.control_mutex);
        status.silent = s.silent;
    }
    status.send_failures = s.send_failures.read();
    return status;
}

uint64_t CameraSimulator::camera_time_us() const {
    return impl_->clock.now_us();
}

ThermalReading CameraSimulator::thermal() const {
    const platform::MutexLock guard(impl_->core_mutex);
    const ThermalSample sample = impl_->core.thermal(impl_->now_s());
    return {static_cast<float>(sample.temperature), static_cast<float>(sample.power)};
}

std::array<uint8_t, 13> CameraSimulator::exposure_config() const {
    const uint8_t state = impl_->engine.state();
    const platform::MutexLock guard(impl_->core_mutex);
    return impl_->core.exposure_reply(state);
}

std::array<uint8_t, 87> CameraSimulator::properties_image() const {
    const platform::MutexLock guard(impl_->core_mutex);
    return impl_->core.image();
}

unsigned CameraSimulator::reboot_count() const {
    const platform::MutexLock guard(impl_->frames_mutex);
    return impl_->reboots;
}

bool CameraSimulator::wait_for_reboots(unsigned count, std::chrono::milliseconds timeout) const {
    platform::MutexLock lock(impl_->frames_mutex);
    return impl_->frames_changed.wait_for(
        lock, timeout,
        [&]() LUNVEX_REQUIRES(impl_->frames_mutex) { return impl_->reboots >= count; });
}

bool CameraSimulator::up() const {
    return impl_->up;
}

std::string CameraSimulator::camera_ip() const {
    const platform::MutexLock guard(impl_->sockets_mutex);
    return text_of(impl_->addressing.camera_command);
}

std::string CameraSimulator::host_ip() const {
    const platform::MutexLock guard(impl_->sockets_mutex);
    return text_of(impl_->addressing.host_pixel);
}

}  // namespace lunvex::sim
