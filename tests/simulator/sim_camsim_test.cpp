// lunvex-camsim as a user runs it: the ready line, a camera on the given addresses, operator
// commands from a console or a control socket (and none from a standard input that is no
// terminal of its own), faults from the command line, several cameras, warnings for refused
// sends, and an orderly end on "quit" and on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "netns.hpp"
#include "sim_test_host.hpp"
#include "test_net.hpp"

extern char** environ;

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;

// The program beside the test binary's build tree: build/tests/simulator_tests and
// build/simulator/lunvex-camsim.
std::string camsim_path() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "simulator" / "lunvex-camsim").string();
}

// A control socket path of the test's own, free of what an earlier run may have left.
std::string control_path(const NetBlock& net) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("lunvex-camsim-" + std::to_string(::getpid()) + "-" + net.camera() + ".sock");
    std::filesystem::remove(path);
    return path.string();
}

// What the standard input of the program is.
enum class Input {
    Pipe,             // no terminal: a service manager's or a script's
    ForeignTerminal,  // a terminal, but not the controlling one of the program's session
    OwnTerminal,      // its controlling terminal, with the program in the foreground
};

// Reads lines from a descriptor with a deadline.
class LineReader {
public:
    explicit LineReader(int fd = -1) : fd_(fd) {}
    void reset(int fd) { fd_ = fd; }
    std::string read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered_.append(chunk, static_cast<size_t>(n));
        }
        const size_t end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }
    // The next line containing `part`, skipping others.
    std::string find_line(const std::string& part, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (line.find(part) != std::string::npos) return line;
        }
        return {};
    }

private:
    int fd_;
    std::string buffered_;
};

class CamsimProcess {
public:
    explicit CamsimProcess(std::vector<std::string> arguments, Input input = Input::Pipe) {
        int in[2] = {-1, -1}, out[2], err[2];
        int terminal = -1, terminal_end = -1;
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        if (input == Input::Pipe && ::pipe2(in, O_CLOEXEC) != 0) return;
        if (input != Input::Pipe) {
            if (::openpty(&terminal, &terminal_end, nullptr, nullptr, nullptr) != 0) return;
            in[0] = terminal_end;
            in[1] = terminal;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A session leader that opens a terminal takes it as its controlling one, and its
        // process group is then the terminal's foreground.
        char terminal_name[64] = {};
        if (input == Input::OwnTerminal) {
            ::ptsname_r(terminal, terminal_name, sizeof terminal_name);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal_name, O_RDWR, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        }
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own: the terminal on its input is then not its controlling one.
        if (input != Input::Pipe) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const std::string path = camsim_path();
        arguments.insert(arguments.begin(), path);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_.reset(out[0]);
        errors_.reset(err[0]);
        output_fd_ = out[0];
        errors_fd_ = err[0];
    }
    ~CamsimProcess() {
        // SIGTERM first, so that the program removes its control socket.
        if (pid_ > 0 && !wait_exit(0ms)) {
            ::kill(pid_, SIGTERM);
            if (!wait_exit(2000ms)) ::kill(pid_, SIGKILL);
            wait_exit(2000ms);
        }
        ::close(input_);
        ::close(output_fd_);
        ::close(errors_fd_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(input_, text.data(), text.size());
    }
    std::string read_line(std::chrono::milliseconds timeout) { return output_.read_line(timeout); }
    LineReader& errors() { return errors_; }
    // True when the process ended within `timeout`; its status is then in `status`.
    bool wait_exit(std::chrono::milliseconds timeout, int* status = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int raw = 0;
            if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
                if (status != nullptr) *status = raw;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    // The state letter of /proc/PID/stat: 'T' for a process stopped by its terminal.
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    int errors_fd_ = -1;
    LineReader output_;
    LineReader errors_;
};

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// One exchange on the control socket, as any Unix-socket client has it: lines in, the end of
// the request, then every answer until the program closes.
std::string control(const std::string& path, const std::string& lines) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    [[maybe_unused]] const ssize_t sent = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

#define SKIP_WITHOUT_CAMSIM() \
    if (!std::filesystem::exists(camsim_path())) GTEST_SKIP() << "lunvex-camsim not built"

TEST(Camsim, RunsACameraThatTheOperatorDrives) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    SimHost host(net.host(), 1 << 20);
    CamsimProcess camsim({"--camera-ip", net.camera(), "--host-ip", net.host(), "--console"});
    ASSERT_TRUE(camsim.started());
    EXPECT_EQ(camsim.read_line(10000ms),
              "lunvex-camsim ready camera=" + net.camera() + " host=" + net.host());
    const auto announcement = host.receive_pixel(2000ms);
    ASSERT_TRUE(announcement.has_value());
    EXPECT_TRUE(announcement->bytes.empty());

    camsim.write_line("alarm 0x801");
    EXPECT_EQ(camsim.read_line(2000ms), "alarm word 0x00000801");
    const auto alarms = host.transact(net.camera(), 0, 7, 0);
    ASSERT_TRUE(alarms.has_value());
    EXPECT_EQ(alarms->payload, (std::vector<uint8_t>{0x01, 0x08, 0, 0}));

    camsim.write_line("trigger");
    EXPECT_EQ(camsim.read_line(2000ms), "error: trigger not armed");
    ASSERT_TRUE(host.transact(net.camera(), 1, 4, 5).has_value());
    camsim.write_line("trigger");
    EXPECT_EQ(camsim.read_line(2000ms), "trigger fired");

    camsim.write_line("quit");
    int status = 0;
    ASSERT_TRUE(camsim.wait_exit(5000ms, &status));
    EXPECT_TRUE(exited_with(status, 0));
}

TEST(Camsim, EndsOnSigterm) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    CamsimProcess camsim({"--camera-ip", net.camera(), "--host-ip", net.host()});
    ASSERT_TRUE(camsim.started());
    ASSERT_FALSE(camsim.read_line(10000ms).empty());
    ::kill(camsim.pid(), SIGTERM);
    int status = 0;
    ASSERT_TRUE(camsim.wait_exit(5000ms, &status));
    EXPECT_TRUE(exited_with(status, 0));
}

// The exit status and the stream each kind of run ends with.
TEST(Camsim, HelpVersionAndWrongCommandLines) {
    SKIP_WITHOUT_CAMSIM();
    const struct {
        std::vector<std::string> arguments;
        int code;
        const char* first_output;  // standard output's first line
        const char* first_error;   // standard error's first line
    } cases[] = {
        {{"--help"}, 0, "usage: lunvex-camsim [option...]", ""},
        {{"-V"}, 0, "lunvex-camsim " LUNVEX_TEST_VERSION, ""},
        {{"--rate-gbps", "fast"}, 2, "", "lunvex-camsim: --rate-gbps: 'fast' is not a number"},
        {{"--host-ip", "nope"},
         2,
         "",
         "lunvex-camsim: --host-ip: 'nope' is not an IPv4 address (as 127.0.0.2)"},
        {{"--frobnicate"}, 2, "", "lunvex-camsim: unknown option '--frobnicate'"},
        // A camera address that is not this machine's: the camera cannot start.
        {{"--camera-ip", "192.0.2.1"},
         1,
         "",
         "lunvex-camsim: cannot start the camera on 192.0.2.1: Cannot assign requested address "
         "(the address must be one of this machine's; any 127.x.y.z is)"},
    };
    for (const auto& c : cases) {
        CamsimProcess camsim(c.arguments);
        ASSERT_TRUE(camsim.started());
        int status = 0;
        ASSERT_TRUE(camsim.wait_exit(10000ms, &status)) << c.arguments[0];
        EXPECT_TRUE(exited_with(status, c.code)) << c.arguments[0] << " status " << status;
        EXPECT_EQ(camsim.read_line(1000ms), c.first_output) << c.arguments[0];
        EXPECT_EQ(camsim.errors().read_line(1000ms), c.first_error) << c.arguments[0];
    }
}

// Started by a script or a service manager, or in the background of a shell: standard input
// is left alone (a background job reading its terminal would be stopped by it), and the
// control socket takes the operator's commands.
TEST(Camsim, WithoutATerminalOfItsOwnTheControlSocketServes) {
    SKIP_WITHOUT_CAMSIM();
    for (const Input input : {Input::Pipe, Input::ForeignTerminal}) {
        NetBlock net;
        const std::string path = control_path(net);
        CamsimProcess camsim(
            {"--camera-ip", net.camera(), "--host-ip", net.host(), "--control", path}, input);
        ASSERT_TRUE(camsim.started());
        ASSERT_FALSE(camsim.read_line(10000ms).empty());
        camsim.write_line("quit");
        camsim.write_line("alarm 7");
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(camsim.wait_exit(0ms)) << "a quit from standard input was taken";
        EXPECT_NE(camsim.state(), 'T') << "stopped by its terminal";

        const std::string status = control(path, "status\nalarm x\n");
        EXPECT_EQ(status.rfind("camera=" + net.camera() + " host=" + net.host() + " up=1", 0), 0u)
            << status;
        EXPECT_NE(status.find("alarms=0x00000000"), std::string::npos) << status;
        EXPECT_NE(status.find("\nerror: alarm: 'x' is not a whole number\n"), std::string::npos)
            << status;

        // The program's own client: its exit status tells a refused command from a taken one.
        CamsimProcess refused({"--control", path, "--send", "ambient hot"});
        int status_code = 0;
        ASSERT_TRUE(refused.wait_exit(10000ms, &status_code));
        EXPECT_TRUE(exited_with(status_code, 1));
        EXPECT_EQ(refused.read_line(1000ms), "error: ambient: 'hot' is not a number");
        CamsimProcess quit({"--control", path, "--send", "quit"});
        ASSERT_TRUE(quit.wait_exit(10000ms, &status_code));
        EXPECT_TRUE(exited_with(status_code, 0));
        ASSERT_TRUE(camsim.wait_exit(5000ms, &status_code));
        EXPECT_TRUE(exited_with(status_code, 0));
        EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file stays behind";
    }
}

// In the foreground of its own terminal it takes commands from it, without --console.
TEST(Camsim, InTheForegroundOfItsTerminalItReadsCommands) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    CamsimProcess camsim({"--camera-ip", net.camera(), "--host-ip", net.host()},
                         Input::OwnTerminal);
    ASSERT_TRUE(camsim.started());
    ASSERT_FALSE(camsim.read_line(10000ms).empty());
    camsim.write_line("alarm 0x12");
    EXPECT_EQ(camsim.read_line(5000ms), "alarm word 0x00000012");
    camsim.write_line("quit");
    int status = 0;
    ASSERT_TRUE(camsim.wait_exit(5000ms, &status));
    EXPECT_TRUE(exited_with(status, 0));
}

TEST(Camsim, ControlSocketInUseOrNotASocketIsRefused) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    const std::string path = control_path(net);
    {
        std::ofstream file(path);
        file << "a file";
        ASSERT_TRUE(file.good());
    }
    CamsimProcess on_file(
        {"--camera-ip", net.camera(), "--host-ip", net.host(), "--control", path});
    int status = 0;
    ASSERT_TRUE(on_file.wait_exit(10000ms, &status));
    EXPECT_TRUE(exited_with(status, 1));
    EXPECT_EQ(on_file.errors().read_line(1000ms),
              "lunvex-camsim: --control: " + path + " exists and is not a socket");
    std::filesystem::remove(path);

    CamsimProcess first({"--camera-ip", net.camera(), "--host-ip", net.host(), "--control", path});
    ASSERT_FALSE(first.read_line(10000ms).empty());
    CamsimProcess second(
        {"--camera-ip", net.address(4), "--host-ip", net.address(3), "--control", path});
    ASSERT_TRUE(second.wait_exit(10000ms, &status));
    EXPECT_TRUE(exited_with(status, 1));
    EXPECT_EQ(second.errors().read_line(1000ms),
              "lunvex-camsim: --control: " + path + " is in use by a running program");
    EXPECT_EQ(control(path, "quit\n"), "bye\n") << "the first one lost its socket";
}

TEST(Camsim, FaultsFromTheCommandLineActOnTheCamera) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    const std::string path = control_path(net);
    SimHost host(net.host(), 8 << 20);
    CamsimProcess camsim({"--camera-ip", net.camera(), "--host-ip", net.host(), "--control", path,
                          "--fault", "status 7 on=0.0", "--fault", "silence on=7.0 count=1",
                          "--fault", "cut 10"});
    ASSERT_FALSE(camsim.read_line(10000ms).empty());
    ASSERT_TRUE(host.receive_pixel(2000ms).has_value()) << "the announcement";

    const auto version = host.transact(net.camera(), 1, 0, 0);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status1, 7);
    EXPECT_FALSE(host.transact(net.camera(), 2, 7, 0, {}, 300ms)) << "the first (7, 0) is lost";
    const auto alarms = host.transact(net.camera(), 3, 7, 0);
    ASSERT_TRUE(alarms);
    EXPECT_EQ(alarms->status1, 0);

    EXPECT_EQ(control(path, "frame\n").rfind("sent 1 frame(s)", 0), 0u);
    size_t datagrams = 0;
    while (const auto datagram = host.receive_pixel(300ms)) {
        EXPECT_EQ(wire::load_le<uint32_t>(&datagram->bytes[protocol::kIndexOffset]), datagrams);
        ++datagrams;
        if (datagrams > 20) break;
    }
    EXPECT_EQ(datagrams, 10u) << "the frame is cut before datagram 10";
    EXPECT_EQ(control(path, "quit\n"), "bye\n");
}

TEST(Camsim, SeveralCamerasEachWithItsOwnStateAndSerial) {
    SKIP_WITHOUT_CAMSIM();
    NetBlock net;
    const std::string path = control_path(net);
    // Cameras at addresses 5 and 6, their hosts at 1 and 2.
    SimHost first_host(net.address(1), 1 << 20);
    SimHost second_host(net.address(2), 1 << 20);
    CamsimProcess camsim({"--camera-ip", net.address(5), "--host-ip", net.address(1), "--cameras",
                          "2", "--serial", "900", "--control", path});
    EXPECT_EQ(camsim.read_line(10000ms),
              "lunvex-camsim ready camera=" + net.address(5) + " host=" + net.address(1));
    EXPECT_EQ(camsim.read_line(10000ms),
              "lunvex-camsim ready camera=" + net.address(6) + " host=" + net.address(2));
    ASSERT_TRUE(second_host.receive_pixel(2000ms)) << "the second camera announces to its host";

    EXPECT_EQ(control(path, "camera 2\nalarm 0x30\n"),
              "camera 2 of 2: " + net.address(6) + "\nalarm word 0x00000030\n");
    SimHost* const hosts[] = {&first_host, &second_host};
    const uint8_t serials[] = {900 - 256 * 3, 901 - 256 * 3};  // 900 is 0x384
    const uint8_t words[] = {0, 0x30};
    for (int i = 0; i < 2; ++i) {
        const std::string camera = net.address(5 + i);
        const auto properties = hosts[i]->transact(camera, 1, 8, 1);
        ASSERT_TRUE(properties && properties->payload.size() >= 49) << camera;
        EXPECT_EQ(properties->payload[41], serials[i]) << camera;
        EXPECT_EQ(properties->payload[42], 3) << camera;
        const auto alarms = hosts[i]->transact(camera, 2, 7, 0);
        ASSERT_TRUE(alarms) << camera;
        EXPECT_EQ(alarms->payload[0], words[i]) << camera;
    }
    EXPECT_EQ(control(path, "quit\n"), "bye\n");
}

// On a link whose MTU is below a pixel datagram's size the kernel refuses the datagrams; the
// camera goes on, and says once a second why the host sees nothing.
TEST(Camsim, WarnsWhenTheLinkRefusesItsDatagrams) {
    SKIP_WITHOUT_CAMSIM();
    if (!can_make_netns()) GTEST_SKIP() << "needs network namespaces (root)";
    Netns host_side, camera_side;
    ASSERT_TRUE(link_namespaces(host_side, {"10.0.0.3/24"}, camera_side, {"10.0.0.2/24"}));
    std::unique_ptr<CamsimProcess> camsim;
    {
        InNetns inside(camera_side);
        camsim = std::make_unique<CamsimProcess>(std::vector<std::string>{
            "--camera-ip", "10.0.0.2", "--host-ip", "10.0.0.3", "--console"});
    }
    ASSERT_FALSE(camsim->read_line(10000ms).empty());
    camsim->write_line("frame");
    EXPECT_EQ(camsim->read_line(10000ms).rfind("sent 1 frame(s)", 0), 0u);
    const std::string warning = camsim->errors().find_line("warning", 5000ms);
    EXPECT_NE(warning.find("lunvex-camsim: warning: camera 10.0.0.2: "), std::string::npos)
        << warning;
    EXPECT_NE(warning.find("datagram too large for the link: the path's MTU must be at least 8236"),
              std::string::npos)
        << warning;
    camsim->write_line("status");
    EXPECT_NE(camsim->read_line(5000ms).find("camera=10.0.0.2"), std::string::npos);
    camsim->write_line("quit");
    int status = 0;
    ASSERT_TRUE(camsim->wait_exit(5000ms, &status));
}

}  // namespace
}  // namespace lunvex::test
