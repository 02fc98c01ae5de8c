// The waits of lunvex-camsim's main loop, the one part of the program that each system does its
// own way: the requests to stop (signals, or the console's Ctrl-C), standard input and the
// control socket. One implementation per system in tools/<system>/operator_loop.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lunvex::camsim {

class OperatorConsole;

class OperatorLoop {
public:
    // Takes over the requests to stop; made before any camera thread exists, so that no
    // thread of the program receives them instead.
    OperatorLoop();
    ~OperatorLoop();
    OperatorLoop(const OperatorLoop&) = delete;
    OperatorLoop& operator=(const OperatorLoop&) = delete;

    // Takes operator commands at `path` too. Empty, or why it cannot.
    std::string open_control(const std::string& path);
    // Whether a request to stop has come; it stays pending for run().
    bool stop_requested() const;
    // Answers standard input (when `console_wanted`, or when it is the operator's own
    // terminal) and the control socket through `console` until a request to stop or a quit;
    // at the end of standard input the cameras keep running. `watch` runs at least once a
    // second.
    void run(OperatorConsole& console, bool console_wanted, const std::function<void()>& watch);

private:
    struct System;
    std::unique_ptr<System> system_;
};

// Started with a standard descriptor closed, the first socket would take its place where the
// system numbers them so: keeps the three taken.
void hold_standard_streams();

// lunvex-camsim --send: the commands to a running camsim's control socket, the answers to
// standard output. The program's exit status.
int send_control_commands(const std::string& path, const std::vector<std::string>& commands);

}  // namespace lunvex::camsim
