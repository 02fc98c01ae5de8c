// Signals through a descriptor, standard input and the control socket, all in one poll.
#include "operator_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "control_socket.hpp"
#include "input_lines.hpp"
#include "operator_console.hpp"

namespace lunvex::camsim {
namespace {

constexpr int kWatchPeriodMs = 1000;

// Standard input carries operator commands only when asked, or on a terminal of which this
// process is the foreground: a background job that reads its terminal is stopped by it.
bool read_standard_input(bool console) {
    if (!::isatty(STDIN_FILENO)) return console;
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Reads what is there; false at its end.
bool read_input(InputLines& input, std::vector<std::string>& lines) {
    char chunk[512];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // EIO: a read from the background, which is over once the job is in the foreground.
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EIO;
    if (n == 0) return false;
    input.feed(chunk, static_cast<size_t>(n), lines);
    return true;
}

}  // namespace

struct OperatorLoop::System {
    int signals = -1;
    ControlSocket control;
};

OperatorLoop::OperatorLoop() : system_(std::make_unique<System>()) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A background job that writes its ready line or a warning to a terminal set to "tostop"
    // would be stopped by it; ignored, the write goes through.
    ::signal(SIGTTOU, SIG_IGN);
    // Sent to the background between its look at the terminal and its read, it is not stopped:
    // the read fails instead.
    ::signal(SIGTTIN, SIG_IGN);
    system_->signals = signalfd(-1, &mask, SFD_CLOEXEC);
}

OperatorLoop::~OperatorLoop() {
    if (system_->signals >= 0) ::close(system_->signals);
}

std::string OperatorLoop::open_control(const std::string& path) {
    return system_->control.open(path);
}

bool OperatorLoop::stop_requested() const {
    // Looks without reading: the loop then takes the signal and ends.
    pollfd fd{system_->signals, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

void OperatorLoop::run(OperatorConsole& console, bool console_wanted,
                       const std::function<void()>& watch) {
    const auto answer = [&console](const std::string& line) { return console.run(line); };
    InputLines input;
    bool input_open = true;
    for (;;) {
        const bool reading = input_open && read_standard_input(console_wanted);
        std::vector<pollfd> fds{{system_->signals, POLLIN, 0},
                                {reading ? STDIN_FILENO : -1, POLLIN, 0}};
        system_->control.want(fds);
        int timeout = kWatchPeriodMs;
        if (const auto next = console.tick())
            timeout = std::min<int>(timeout, static_cast<int>(next->count()));
        ::poll(fds.data(), fds.size(), timeout);
        watch();
        if (fds[0].revents != 0) return;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            std::vector<std::string> lines;
            // At the end of the input the cameras keep running: nothing may be attached.
            input_open = read_input(input, lines);
            if (answer_lines(console, lines)) return;
        }
        if (system_->control.serve(fds, answer)) return;
    }
}

void hold_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

int send_control_commands(const std::string& path, const std::vector<std::string>& commands) {
    return send_commands(path, commands);
}

}  // namespace lunvex::camsim
