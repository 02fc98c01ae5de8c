// What the library's pixel receiver costs against a bare receiver, in one run on loopback. The
// simulated camera sends rounds of 16 frames (one ring round), unpaced and held to 10 Gbit/s;
// the baseline is a thread that receives the same stream with recvmmsg and throws it away,
// pinned and prioritised like the library's receiver. Per round: frames per second complete,
// datagrams the kernel dropped on the receiving socket, and receiver CPU time per frame.
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LunvexClient.h"
#include "lunvex_sim/camera_simulator.hpp"
#include "lunvex_sim/sky_pattern.hpp"
#include "platform/thread.hpp"
#include "platform/udp_socket.hpp"
#include "protocol/byte_order.hpp"
#include "protocol/pixel_format.hpp"
#include "test_net.hpp"

namespace {

using namespace lunvex;
using Clock = std::chrono::steady_clock;

constexpr int kFramesPerRound = protocol::kRingSlots;
constexpr int kRounds = 5;
constexpr auto kDrainDeadline = std::chrono::seconds(10);

struct Round {
    double frames_per_second = 0;
    uint64_t datagrams_lost = 0;
    double cpu_ms_per_frame = 0;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time a thread of this process has run, in nanoseconds (schedstat is exact; stat counts
// in clock ticks and serves where schedstat is missing).
uint64_t thread_cpu_ns(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream schedstat(task + "/schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) return ns;
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    uint64_t user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
}

// The task id of this process's thread called `name`, if any.
std::optional<pid_t> find_thread(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return std::nullopt;
    std::optional<pid_t> found;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        if (std::getline(comm, text) && text == name) found = std::stoi(entry->d_name);
    }
    closedir(dir);
    return found;
}

// Datagrams the kernel dropped on the UDP socket bound to `host`:2138 (the last column of
// /proc/net/udp), so that other sockets on the machine do not count.
uint64_t socket_drops(const std::string& host) {
    const sockaddr_in address = *platform::ipv4_endpoint(host.c_str(), protocol::kPixelHostPort);
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", address.sin_addr.s_addr,
                  static_cast<unsigned>(protocol::kPixelHostPort));
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(local) == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        return std::stoull(last);
    }
    return 0;
}

// The baseline: receives and discards, keeping only an in-order count of whole frames.
class BareReceiver {
public:
    explicit BareReceiver(const std::string& host) {
        socket_.open();
        socket_.request_receive_buffer(1 << 30);
        socket_.set_receive_timeout_ms(500);
        socket_.bind(*platform::ipv4_endpoint(host.c_str(), protocol::kPixelHostPort));
        thread_ = std::thread([this] { run(); });
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (tid_.load() == 0 && Clock::now() < deadline) std::this_thread::yield();
    }
    ~BareReceiver() {
        running_.store(false);
        socket_.shutdown();
        thread_.join();
    }
    pid_t tid() const { return tid_.load(); }
    uint64_t datagrams() const { return datagrams_.load(); }
    uint64_t frames() const { return frames_.load(); }

private:
    static constexpr unsigned kBatch = 64;

    void run() {
        platform::name_current_thread("bare-pixels");
        platform::pin_current_thread(2);
        platform::set_current_thread_priority_steps(-2);
        tid_.store(static_cast<pid_t>(gettid()));
        std::vector<uint8_t> buffers(kBatch * protocol::kMaxDatagram);
        std::array<iovec, kBatch> iov{};
        std::array<mmsghdr, kBatch> messages{};
        for (unsigned i = 0; i < kBatch; ++i) {
            iov[i] = {buffers.data() + i * protocol::kMaxDatagram, protocol::kMaxDatagram};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        uint32_t expected = 0;
        while (running_.load(std::memory_order_relaxed)) {
            const int n =
                ::recvmmsg(socket_.fd(), messages.data(), kBatch, MSG_WAITFORONE, nullptr);
            for (int i = 0; i < n; ++i) {
                if (messages[static_cast<size_t>(i)].msg_len < 8) continue;
                const uint32_t index = wire::load_le<uint32_t>(
                    static_cast<const uint8_t*>(iov[static_cast<size_t>(i)].iov_base) + 4);
                expected = index == expected ? expected + 1 : (index == 0 ? 1 : 0);
                if (expected == protocol::kDatagramsPerFrame) {
                    frames_.fetch_add(1, std::memory_order_relaxed);
                    expected = 0;
                }
            }
            if (n > 0) datagrams_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        }
    }

    platform::UdpSocket socket_;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<pid_t> tid_{0};
    std::atomic<uint64_t> datagrams_{0};
    std::atomic<uint64_t> frames_{0};
};

std::vector<sim::SentFrame> send_round(sim::CameraSimulator& camera) {
    std::vector<sim::SentFrame> sent;
    for (int k = 0; k < kFramesPerRound; ++k) {
        if (auto frame = camera.send_frame()) sent.push_back(*frame);
    }
    return sent;
}

Round bare_round(sim::CameraSimulator& camera, BareReceiver& receiver, const std::string& host) {
    const uint64_t drops = socket_drops(host);
    const uint64_t datagrams = receiver.datagrams();
    const uint64_t frames = receiver.frames();
    const uint64_t cpu = thread_cpu_ns(receiver.tid());
    const auto start = Clock::now();
    const auto sent = send_round(camera);
    const uint64_t expected = sent.size() * protocol::kDatagramsPerFrame;
    const auto deadline = Clock::now() + kDrainDeadline;
    while (receiver.datagrams() - datagrams + socket_drops(host) - drops < expected &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = seconds_since(start);
    const uint64_t complete = receiver.frames() - frames;
    return {static_cast<double>(complete) / seconds, socket_drops(host) - drops,
            static_cast<double>(thread_cpu_ns(receiver.tid()) - cpu) / 1e6 / kFramesPerRound};
}

// Frames of the round that sit whole in the ring.
int complete_in_ring(lunvex_camera* handle, const std::vector<sim::SentFrame>& sent) {
    int complete = 0;
    for (int32_t slot = 0; slot < kFramesPerRound; ++slot) {
        const lunvex_frame_info info{slot, 0};
        uint16_t* data = nullptr;
        size_t size = 0;
        if (lunvex_camera_get_frame_data(handle, &info, &data, &size) != 0) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const auto number = sim::stamped_frame_number(bytes);
        const bool sent_now = std::any_of(sent.begin(), sent.end(), [&](const auto& frame) {
            return number && frame.frame_number == *number;
        });
        if (sent_now && sim::frame_matches(*number, bytes)) ++complete;
    }
    return complete;
}

Round library_round(sim::CameraSimulator& camera, lunvex_camera* handle, pid_t receiver,
                    const std::string& host) {
    const uint64_t drops = socket_drops(host);
    const uint64_t cpu = thread_cpu_ns(receiver);
    const auto start = Clock::now();
    const auto sent = send_round(camera);
    // Announcements collapse while nobody waits; the newest one tells when the round is in.
    const auto deadline = Clock::now() + kDrainDeadline;
    lunvex_frame_info info{-1, 0};
    while (!sent.empty() && info.timestamp != sent.back().timestamp && Clock::now() < deadline) {
        const int32_t status = lunvex_camera_read_frame_ready_event(handle, &info);
        if (status == LUNVEX_ETIMEDOUT) break;
    }
    const double seconds = seconds_since(start);
    const double cpu_ms = static_cast<double>(thread_cpu_ns(receiver) - cpu) / 1e6;
    // Measured before the ring is checked, which takes a while.
    const int complete = complete_in_ring(handle, sent);
    return {complete / seconds, socket_drops(host) - drops, cpu_ms / kFramesPerRound};
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Row {
    std::string mode, receiver;
    Summary fps, lost, cpu;
};

Row summarise_rounds(std::string mode, std::string receiver, const std::vector<Round>& rounds) {
    std::vector<double> fps, lost, cpu;
    for (const Round& r : rounds) {
        fps.push_back(r.frames_per_second);
        lost.push_back(static_cast<double>(r.datagrams_lost));
        cpu.push_back(r.cpu_ms_per_frame);
    }
    return {std::move(mode), std::move(receiver), summarise(fps), summarise(lost), summarise(cpu)};
}

std::vector<Round> run_bare(const std::string& host, sim::CameraSimulator& camera) {
    BareReceiver receiver(host);
    send_round(camera);  // warm-up: page cache, sockets, the pacer
    std::vector<Round> rounds;
    for (int r = 0; r < kRounds; ++r) rounds.push_back(bare_round(camera, receiver, host));
    return rounds;
}

std::vector<Round> run_library(const test::NetBlock& net, sim::CameraSimulator& camera) {
    std::vector<Round> rounds;
    lunvex_camera* handle = lunvex_camera_create();
    const int32_t status = lunvex_camera_connect(handle, net.camera().c_str(), net.host().c_str());
    const auto receiver = find_thread("lunvex-pixels");
    if (status != 0 || !receiver) {
        std::fprintf(stderr, "connect: %d, receiver thread %s\n", status,
                     receiver ? "found" : "missing");
    } else {
        send_round(camera);
        for (int r = 0; r < kRounds; ++r) {
            rounds.push_back(library_round(camera, handle, *receiver, net.host()));
        }
    }
    lunvex_camera_destroy(handle);
    return rounds;
}

void print_table(const std::vector<Row>& rows) {
    std::printf("%-9s %-8s %22s %18s %22s %9s %9s\n", "sending", "receiver",
                "frames/s median [range]", "lost median [max]", "CPU ms/frame [range]", "fps ratio",
                "CPU ratio");
    for (const Row& row : rows) {
        const Row* base = nullptr;
        for (const Row& other : rows) {
            if (other.mode == row.mode && other.receiver == "bare") base = &other;
        }
        std::printf("%-9s %-8s %8.2f [%5.2f-%5.2f] %8.0f [%7.0f] %8.3f [%5.3f-%5.3f] %9.3f %9.3f\n",
                    row.mode.c_str(), row.receiver.c_str(), row.fps.median, row.fps.low,
                    row.fps.high, row.lost.median, row.lost.high, row.cpu.median, row.cpu.low,
                    row.cpu.high, base ? row.fps.median / base->fps.median : 0.0,
                    base ? row.cpu.median / base->cpu.median : 0.0);
    }
}

}  // namespace

int main() {
    test::NetBlock net;
    test::ScopedDataHome home;
    std::vector<Row> rows;
    for (const double gbps : {0.0, 10.0}) {
        sim::SimulatorConfig config;
        config.camera_ip = net.camera();
        config.host_ip = net.host();
        config.link_gbps = gbps;
        sim::CameraSimulator camera(config);
        if (camera.start() != 0) {
            std::fprintf(stderr, "the simulator cannot start on %s\n", net.camera().c_str());
            return 1;
        }
        const std::string mode = gbps > 0 ? "10Gbit/s" : "unpaced";
        rows.push_back(summarise_rounds(mode, "bare", run_bare(net.host(), camera)));
        rows.push_back(summarise_rounds(mode, "library", run_library(net, camera)));
        camera.stop();
    }
    std::printf("%d rounds of %d frames (%u datagrams each) per row, loopback\n", kRounds,
                kFramesPerRound, protocol::kDatagramsPerFrame);
    print_table(rows);
    return 0;
}
