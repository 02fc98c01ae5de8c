/*
 * Runs a program as a child with its standard output in a pipe, and hands back its lines and its
 * exit status. start() does all preparation in the parent, then forks; next_line() serves lines
 * out of pending_ and refills it from the pipe. reap() is the one place that collects the exit
 * status, and wait_exit() and stop() both go through it. stop() also clears pid_, which tells the
 * destructor that nothing is left to end.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace lunvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs is prepared before the fork: after it, only system calls.
struct Prepared {
    // argv points into these strings' own buffers, so they must not be changed, moved or added to
    // once the pointers are taken.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    int netns = -1;
    bool pinned = false;
    cpu_set_t cpus{};
};

// Failures here reach the parent as exit codes, not through start(): 126 when the namespace cannot
// be joined, 127 when the parent is gone or the program cannot be executed.
[[noreturn]] void exec_child(const Prepared& p, int out, pid_t parent) {
    // A benchmark killed half-way leaves no simulator streaming behind it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl above sends no signal any more; a changed parent id
    // reveals it.
    if (::getppid() != parent) ::_exit(127);
    if (p.netns >= 0 && ::setns(p.netns, CLONE_NEWNET) != 0) ::_exit(126);
    if (p.pinned) ::sched_setaffinity(0, sizeof p.cpus, &p.cpus);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // The copy made by dup2 does not carry close-on-exec, so it outlives execv while the pipe's
    // original ends close.
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    ::execv(p.argv[0], p.argv.data());
    ::_exit(127);
}

}  // namespace

std::vector<int> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        int first = -1, last = -1;
        char extra = 0;
        // A lone number reads one item and becomes a range of one, so "3-7,9" gives 3 to 7 and 9.
        // One part that fails the test below empties the whole list; the CPU_SETSIZE bound keeps
        // CPU_SET inside its set.
        const int read = std::sscanf(part.c_str(), "%d-%d%c", &first, &last, &extra);
        if (read == 1) last = first;
        if ((read != 1 && read != 2) || first < 0 || last < first || last >= CPU_SETSIZE) return {};
        for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
    }
    return cpus;
}

namespace {

bool cpu_set_of(const std::string& text, cpu_set_t& set) {
    const std::vector<int> cpus = parse_cpu_list(text);
    CPU_ZERO(&set);
    for (const int cpu : cpus) CPU_SET(static_cast<size_t>(cpu), &set);
    return !cpus.empty();
}

}  // namespace

bool pin_current_thread_to(const std::string& cpus) {
    cpu_set_t set;
    return cpu_set_of(cpus, set) && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop();
    if (out_ >= 0) ::close(out_);
}

bool ChildProcess::start(const Launch& launch, std::string& problem) {
    Prepared p;
    p.strings = launch.argv;
    for (std::string& word : p.strings) p.argv.push_back(word.data());
    p.argv.push_back(nullptr);
    if (!launch.cpus.empty()) {
        if (!cpu_set_of(launch.cpus, p.cpus)) {
            problem = "\"" + launch.cpus + "\" is no processor list";
            return false;
        }
        p.pinned = true;
    }
    if (!launch.netns.empty()) {
        const std::string path =
            launch.netns.front() == '/' ? launch.netns : "/run/netns/" + launch.netns;
        p.netns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (p.netns < 0) {
            problem = "no network namespace " + launch.netns;
            return false;
        }
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        problem = std::strerror(errno);
        if (p.netns >= 0) ::close(p.netns);
        return false;
    }
    // Taken before the fork: the child could not tell its real parent from a later one by
    // getppid() alone.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    // The parent closes its write end next, because read() reports the end of output only when no
    // writer is left.
    if (pid_ == 0) exec_child(p, pipe_fds[1], parent);
    ::close(pipe_fds[1]);
    if (p.netns >= 0) ::close(p.netns);
    if (pid_ < 0) {
        ::close(pipe_fds[0]);
        problem = std::strerror(errno);
        return false;
    }
    out_ = pipe_fds[0];
    return true;
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Buffered lines come before the deadline and end checks, so they are still returned with
        // a zero wait or after the child has closed its output. A last piece without a newline
        // stays in pending_.
        if (const size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (output_ended_ || out_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waiting{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            output_ended_ = true;
            continue;
        }
        pending_.append(chunk, static_cast<size_t>(got));
    }
}

bool ChildProcess::reap(bool block) {
    // A status can be collected only once, so a child already reaped must not be waited for again.
    if (pid_ <= 0 || exit_code_) return true;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done != pid_) return false;
    // A child killed by SIGKILL (9) gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (!reap(false)) {
        // Tested after a reap attempt, so even a zero wait looks once.
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exit_code_;
}

void ChildProcess::signal(int number) {
    // Until it is reaped, an ended child keeps its process id, so the signal cannot reach a
    // stranger that was given the same number.
    if (running()) ::kill(pid_, number);
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (!exit_code_) {
        ::kill(pid_, SIGTERM);
        if (!wait_exit(grace)) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be ignored, so this blocks only until the child is gone, and it fills
            // exit_code_ for the read below.
            reap(true);
        }
    }
    const int code = *exit_code_;
    pid_ = -1;
    return code;
}

int run_program(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    ChildProcess child;
    std::string problem;
    if (!child.start({argv, {}, {}}, problem)) return -1;
    // The lines are thrown away, but they must be read: a full pipe would block the child and it
    // would never exit.
    while (child.next_line(limit)) {
    }
    const auto code = child.wait_exit(limit);
    if (!code) {
        child.stop(std::chrono::milliseconds(100));
        return -1;
    }
    // The status is already known, so this sends no signal and only clears pid_.
    child.stop();
    return *code;
}

}  // namespace lunvex::bench
