// lunvex-camsim as a user runs it: the ready line, a camera on the given addresses, operator
// commands on standard input, and an orderly end on "quit" and on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "sim_test_host.hpp"
#include "test_net.hpp"

extern char** environ;

namespace lunvex::test {
namespace {

using namespace std::chrono_literals;

// The program beside the test binary's build tree: build/tests/unit_tests and
// build/simulator/lunvex-camsim.
std::string camsim_path() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "simulator" / "lunvex-camsim").string();
}

class CamsimProcess {
public:
    CamsimProcess(const std::string& camera, const std::string& host) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string path = camsim_path();
        const char* argv[] = {path.c_str(), "--camera-ip", camera.c_str(),
                              "--host-ip",  host.c_str(),  nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, const_cast<char**>(argv),
                        environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~CamsimProcess() {
        if (pid_ > 0 && !wait_exit(0ms)) {
            ::kill(pid_, SIGKILL);
            wait_exit(2000ms);
        }
        ::close(input_);
        ::close(output_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(input_, text.data(), text.size());
    }
    // The next line of standard output, waiting at most `timeout`.
    std::string read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[256];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered_.append(chunk, static_cast<size_t>(n));
        }
        const size_t end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }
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

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

TEST(Camsim, RunsACameraThatTheOperatorDrives) {
    if (!std::filesystem::exists(camsim_path())) GTEST_SKIP() << "lunvex-camsim not built";
    NetBlock net;
    SimHost host(net.host(), 1 << 20);
    CamsimProcess camsim(net.camera(), net.host());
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
    EXPECT_EQ(camsim.read_line(2000ms), "trigger not armed");
    ASSERT_TRUE(host.transact(net.camera(), 1, 4, 5).has_value());
    camsim.write_line("trigger");
    EXPECT_EQ(camsim.read_line(2000ms), "trigger fired");

    camsim.write_line("quit");
    int status = 0;
    ASSERT_TRUE(camsim.wait_exit(5000ms, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Camsim, EndsOnSigterm) {
    if (!std::filesystem::exists(camsim_path())) GTEST_SKIP() << "lunvex-camsim not built";
    NetBlock net;
    CamsimProcess camsim(net.camera(), net.host());
    ASSERT_TRUE(camsim.started());
    ASSERT_FALSE(camsim.read_line(10000ms).empty());
    ::kill(camsim.pid(), SIGTERM);
    int status = 0;
    ASSERT_TRUE(camsim.wait_exit(5000ms, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace lunvex::test
