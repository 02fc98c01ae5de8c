// Programs the tool benchmark starts: the camera simulator and the capture tool, each a process
// of its own, optionally inside a network namespace and on a set of processors, with its
// standard output read line by line. A started process is always ended by its owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lunvex::bench {

struct Launch {
    std::vector<std::string> argv;
    std::string netns;  // a name under /run/netns or a path; empty: this process's namespace
    std::string cpus;   // "3-7" or "8,9,10"; empty: this process's processors
};

// "3-7,9" as processor numbers; empty for text that is no such list.
std::vector<int> parse_cpu_list(const std::string& text);
// Restricts the calling thread to the processors of such a list; false when the list is
// empty or no such list, or the system refused.
bool pin_current_thread_to(const std::string& cpus);

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False with `problem` set when the program cannot be started.
    bool start(const Launch& launch, std::string& problem);
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exit_code_; }
    bool output_ended() const { return output_ended_; }
    void signal(int number);
    // The next whole line of standard output, waiting up to `wait`; nullopt when none came
    // in time or the output ended.
    std::optional<std::string> next_line(std::chrono::milliseconds wait);
    // Waits up to `wait` for the end; the exit status (128 + signal when killed).
    std::optional<int> wait_exit(std::chrono::milliseconds wait);
    // SIGTERM, then SIGKILL after `grace`; returns the exit status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    bool reap(bool block);
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool output_ended_ = false;
    std::optional<int> exit_code_;
};

// Runs a program to its end (at most `limit`); its exit status, or -1 when it could not run
// or took too long (it is then killed).
int run_program(const std::vector<std::string>& argv,
                std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace lunvex::bench
