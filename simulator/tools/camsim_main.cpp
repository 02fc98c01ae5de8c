// lunvex-camsim: simulated cameras on this machine, until SIGINT, SIGTERM or "quit".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camsim_options.hpp"
#include "control_socket.hpp"
#include "lunvex_sim/camera_simulator.hpp"
#include "operator_console.hpp"
#include "send_failure_text.hpp"

namespace {

using lunvex::camsim::Answer;
using lunvex::camsim::CamsimOptions;
using lunvex::camsim::ControlSocket;
using lunvex::camsim::OperatorConsole;
using lunvex::camsim::SendFailureWatch;
using lunvex::sim::CameraSimulator;

constexpr int kWatchPeriodMs = 1000;
constexpr size_t kMaxLine = 4096;

std::string start_problem(const std::string& address, int status) {
    std::string text = "cannot start the camera on " + address + ": " + std::strerror(-status);
    if (status == -EADDRNOTAVAIL)
        text += " (the address must be one of this machine's; any 127.x.y.z is)";
    if (status == -EADDRINUSE) text += " (another camera already serves it)";
    return text;
}

// Standard input carries operator commands only when asked, or on a terminal of which this
// process is the foreground: a background job that reads its terminal is stopped by it.
bool read_standard_input(bool console) {
    if (!::isatty(STDIN_FILENO)) return console;
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

class StandardInput {
public:
    // Reads what is there; false at its end.
    bool read(std::vector<std::string>& lines) {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // EIO: a read from the background, which is over once the job is in the foreground.
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EIO;
        if (n == 0) return false;
        pending_.append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            if (!overlong_) lines.push_back(pending_.substr(0, end));
            overlong_ = false;
            pending_.erase(0, end + 1);
        }
        // No command is this long: the line is dropped up to its end.
        if (pending_.size() > kMaxLine) {
            if (!overlong_) std::fputs("error: line longer than 4096 bytes\n", stdout);
            pending_.clear();
            overlong_ = true;
        }
        return true;
    }

private:
    std::string pending_;
    bool overlong_ = false;
};

struct Loop {
    OperatorConsole& console;
    ControlSocket& control;
    std::vector<std::unique_ptr<CameraSimulator>>& cameras;
    bool console_wanted;
    int signals;
};

void warn_of_send_failures(Loop& loop, std::vector<SendFailureWatch>& watches) {
    for (size_t i = 0; i < loop.cameras.size(); ++i) {
        const std::string warning =
            watches[i].check(loop.cameras[i]->send_failures(), loop.cameras[i]->camera_ip());
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    }
}

// Serves signals, standard input and the control socket until one of them ends the run.
void operate(Loop& loop) {
    const auto run = [&loop](const std::string& line) { return loop.console.run(line); };
    std::vector<SendFailureWatch> watches(loop.cameras.size());
    StandardInput input;
    bool input_open = true;
    for (;;) {
        const bool reading = input_open && read_standard_input(loop.console_wanted);
        std::vector<pollfd> fds{{loop.signals, POLLIN, 0},
                                {reading ? STDIN_FILENO : -1, POLLIN, 0}};
        loop.control.want(fds);
        int timeout = kWatchPeriodMs;
        if (const auto next = loop.console.tick())
            timeout = std::min<int>(timeout, static_cast<int>(next->count()));
        ::poll(fds.data(), fds.size(), timeout);
        warn_of_send_failures(loop, watches);
        if (fds[0].revents != 0) return;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            std::vector<std::string> lines;
            // At the end of the input the cameras keep running: nothing may be attached.
            input_open = input.read(lines);
            for (const auto& line : lines) {
                const Answer answer = run(line);
                std::fputs(answer.text.c_str(), stdout);
                std::fflush(stdout);
                if (answer.quit) return;
            }
        }
        if (loop.control.serve(fds, run)) return;
    }
}

int serve(const CamsimOptions& options) {
    // Signals are taken through a descriptor, before any thread exists to receive them.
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
    const int signals = signalfd(-1, &mask, SFD_CLOEXEC);

    ControlSocket control;
    if (!options.control_path.empty()) {
        const std::string problem = control.open(options.control_path);
        if (!problem.empty()) {
            std::fprintf(stderr, "lunvex-camsim: --control: %s\n", problem.c_str());
            return 1;
        }
    }
    std::vector<std::unique_ptr<CameraSimulator>> cameras;
    std::vector<CameraSimulator*> pointers;
    std::vector<lunvex::sim::FaultPlan> plans;
    const auto setups = lunvex::camsim::camera_setups(options);
    for (const auto& setup : setups) {
        cameras.push_back(std::make_unique<CameraSimulator>(setup.config));
        cameras.back()->set_fault_plan(setup.faults);
        const int status = cameras.back()->start();
        if (status != 0) {
            std::fprintf(stderr, "lunvex-camsim: %s\n",
                         start_problem(setup.config.camera_ip, status).c_str());
            return 1;
        }
        pointers.push_back(cameras.back().get());
        plans.push_back(setup.faults);
    }
    OperatorConsole console(pointers, plans);
    // Looks without reading: the operator loop then takes the signal and ends.
    console.set_interruption([signals] {
        pollfd fd{signals, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    });
    for (size_t i = 0; i < setups.size(); ++i) {
        if (setups[i].mute_ms) console.mute(i, *setups[i].mute_ms);
    }
    for (const auto& camera : cameras) {
        std::printf("lunvex-camsim ready camera=%s host=%s\n", camera->camera_ip().c_str(),
                    camera->host_ip().c_str());
    }
    std::fflush(stdout);
    Loop loop{console, control, cameras, options.console, signals};
    operate(loop);
    for (const auto& camera : cameras) camera->stop();
    ::close(signals);
    return 0;
}

// Started with a standard descriptor closed, the first socket would take its number and be
// read as standard input or written as output: /dev/null holds the place instead.
void hold_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1)
            ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

}  // namespace

int main(int argc, char** argv) {
    hold_standard_descriptors();
    const auto parsed = lunvex::camsim::parse_options(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "lunvex-camsim: %s\n(lunvex-camsim --help lists the options)\n",
                     parsed.error.c_str());
        return 2;
    }
    const CamsimOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(lunvex::camsim::help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lunvex-camsim %s\n", LUNVEX_CAMSIM_VERSION);
        return 0;
    }
    if (!options.send.empty())
        return lunvex::camsim::send_commands(options.control_path, options.send);
    return serve(options);
}
