/*
 * Streams from Aravis's fake camera to its camera test program over loopback and turns the test's
 * printed counters and CPU time into a PeerResult. run_aravis forks a child that enters its own
 * network namespace, measures there and sends one line of text back through a pipe. Inside, the
 * order matters: lo comes up, the fake camera starts, its geometry is set, and only then does the
 * test run. Three numbers in the answer mean success; other text becomes the result's note.
 */
#include "peer_aravis.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_probe.hpp"
#include "netns.hpp"

namespace lunvex::bench {
namespace {

constexpr const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr const char* kCameraTest = "/usr/bin/arv-camera-test-0.8";
constexpr const char* kTool = "/usr/bin/arv-tool-0.8";

// What finish learned about a process, filled in by wait4. A status left at -1 does not read as a
// normal exit, so set_full_geometry takes it for a failure.
struct Child {
    pid_t pid = -1;
    rusage usage{};
    int status = -1;
};

// Starts `argv` pinned to `processor`, its output into `output_fd` (-1: discarded).
pid_t spawn(const std::vector<std::string>& argv, int processor, int output_fd) {
    const pid_t pid = fork();
    // The parent returns here, also with -1 when fork failed; everything below runs in the new
    // process.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // nothing outlives the namespace's keeper
    // The affinity survives execv, so the program starts out on this processor.
    pin_thread(0, processor);
    const int sink = output_fd >= 0 ? output_fd : open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);
    // execv wants a null-terminated array of char pointers; these point into argv's strings, which
    // stay alive until the process image is replaced.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which could otherwise be flushed twice.
    _exit(127);
}

// Waits for `pid` at most `limit`, then kills it; every child is reaped.
Child finish(pid_t pid, std::chrono::milliseconds limit) {
    Child child{pid, {}, -1};
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // With WNOHANG, wait4 returns 0 while the process still runs, so the loop looks again
        // every 20 ms. A negative result ends the wait too, with nothing reaped.
        const pid_t done = wait4(pid, &child.status, WNOHANG, &child.usage);
        if (done == pid || done < 0) return child;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // This wait may block because SIGKILL cannot be ignored; it also collects the CPU
            // usage up to the kill.
            wait4(pid, &child.status, 0, &child.usage);
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool bring_up_loopback() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// The fake camera advertises at most 2048 x 2048 but takes the full geometry in its registers.
bool set_full_geometry() {
    // The camera has only just been spawned and may not answer yet, so the retries also serve as
    // the wait for it to be ready.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const pid_t tool =
            spawn({kTool, "-a", "127.0.0.1", "control", "R[0x11c]=9576", "R[0x118]=6380"},
                  kSenderProcessor, -1);
        const Child child = finish(tool, std::chrono::seconds(5));
        if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Takes the number after the first '=' that follows name: "n_completed_buffers = 97" gives 97. A
// missing name, a missing '=' or text that is no number gives 0.
double field(const std::string& output, const char* name) {
    const size_t at = output.find(name);
    if (at == std::string::npos) return 0;
    const size_t equals = output.find('=', at);
    return equals == std::string::npos ? 0 : std::atof(output.c_str() + equals + 1);
}

// The child wrote through a duplicate of this descriptor, which shares its file offset, so reading
// has to rewind to the start first.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Runs inside the namespace; returns "frames missing cpu_seconds" or an error text.
std::string measure_in_namespace(bool packet_socket, unsigned seconds) {
    if (!bring_up_loopback()) return "error: lo cannot be brought up";
    const pid_t camera = spawn({kFakeCamera, "-i", "127.0.0.1"}, kSenderProcessor, -1);
    std::string answer = "error: the fake camera did not answer";
    if (set_full_geometry()) {
        char name[] = "/tmp/lunvex-bench-aravis-XXXXXX";
        const int output = mkstemp(name);
        // The file lives on through its open descriptors and vanishes with the last of them.
        // Unlike a pipe it does not fill up and stall the test while finish merely waits.
        unlink(name);
        std::vector<std::string> argv = {kCameraTest,
                                         "-n",
                                         "127.0.0.1",
                                         "-i",
                                         "8228",
                                         "-w",
                                         "9576",
                                         "-h",
                                         "6380",
                                         "--features",
                                         "PixelFormat=Mono16",
                                         "-f",
                                         "100",
                                         "-r",
                                         "--duration",
                                         std::to_string(seconds)};
        if (!packet_socket) argv.push_back("--no-packet-socket");
        const pid_t test = spawn(argv, kReceiverProcessor, output);
        // The 20 s beyond the streaming time leave room for starting and stopping.
        const Child child = finish(test, std::chrono::seconds(seconds + 20));
        const std::string text = read_all(output);
        close(output);
        const double cpu =
            static_cast<double>(child.usage.ru_utime.tv_sec + child.usage.ru_stime.tv_sec) +
            static_cast<double>(child.usage.ru_utime.tv_usec + child.usage.ru_stime.tv_usec) / 1e6;
        char line[128];
        std::snprintf(line, sizeof line, "%.0f %.0f %.6f", field(text, "n_completed_buffers"),
                      field(text, "n_missing_packets"), cpu);
        answer = line;
    }
    // Runs whether or not the geometry was set; a camera that ignores SIGTERM is killed by finish
    // after 3 s.
    kill(camera, SIGTERM);
    finish(camera, std::chrono::seconds(3));
    return answer;
}

}  // namespace

bool aravis_installed() {
    return access(kFakeCamera, X_OK) == 0 && access(kCameraTest, X_OK) == 0 &&
           access(kTool, X_OK) == 0;
}

PeerResult run_aravis(bool packet_socket, unsigned seconds) {
    PeerResult result;
    if (!aravis_installed()) {
        result.note = "aravis-tools and aravis-tools-cli are not installed";
        return result;
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return result;
    // Only the child enters the namespace, so the caller keeps its own network.
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipe_fds[0]);
        // The tests' namespace world: a namespace of the child's own, gone with the child.
        std::string answer = "error: no network namespace of its own";
        if (test::can_make_netns()) {
            const test::Netns own;
            const test::InNetns inside(own);
            answer = measure_in_namespace(packet_socket, seconds);
        }
        const ssize_t written = write(pipe_fds[1], answer.data(), answer.size());
        _exit(written > 0 ? 0 : 1);
    }
    // While the parent held a write end, a child that died without answering would not close the
    // pipe, and poll would sit out its whole timeout.
    close(pipe_fds[1]);
    std::string answer;
    pollfd waiting{pipe_fds[0], POLLIN, 0};
    // A run of 10 s gets 70,000 ms. One read is enough, since the answer is a short line sent in a
    // single write.
    if (child > 0 && poll(&waiting, 1, static_cast<int>(seconds + 60) * 1000) > 0) {
        char buffer[256];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    if (child > 0) finish(child, std::chrono::seconds(5));
    double frames = 0, missing = 0, cpu = 0;
    // An error text does not start with a number, so it fails to parse and is passed on as the
    // note.
    if (std::sscanf(answer.c_str(), "%lf %lf %lf", &frames, &missing, &cpu) != 3) {
        result.note = answer.empty() ? "no answer from the namespace" : answer;
        return result;
    }
    result.ran = true;
    result.frames_per_second = frames / seconds;
    result.missing_packets = missing;
    // 5 CPU seconds over 100 frames give 50 ms per frame.
    result.cpu_ms_per_frame = frames > 0 ? cpu * 1000 / frames : 0;
    result.cpu_share = cpu / seconds;
    return result;
}

}  // namespace lunvex::bench
